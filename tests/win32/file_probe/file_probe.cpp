// Prints, for every path on its command line, what Windows reports of it: one line
// "attributes=0x.. created=N accessed=N written=N size=N" (FILETIME values in UTC as decimal
// numbers), or "missing error=N" when the attributes cannot be read.
#include <windows.h>

#include <stdio.h>

static unsigned long long Value(const FILETIME& time) {
    return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(argv[i], GetFileExInfoStandard, &data)) {
            printf("missing error=%lu\n", GetLastError());
            continue;
        }
        unsigned long long size =
            ((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
        printf("attributes=0x%lx created=%llu accessed=%llu written=%llu size=%llu\n",
               data.dwFileAttributes, Value(data.ftCreationTime), Value(data.ftLastAccessTime),
               Value(data.ftLastWriteTime), size);
    }
    return 0;
}
