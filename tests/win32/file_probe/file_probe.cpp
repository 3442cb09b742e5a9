// Prints, for every path on its command line, what Windows reports of it: one line
// "attributes=0x.. created=N accessed=N written=N size=N" (FILETIME values in UTC as decimal
// numbers), or "missing error=N" when the attributes cannot be read.
// With "--list FOLDER" it prints instead every name below the folder as the wide calls give
// it, one "entry RELATIVE\PATH" line each in UTF-8, so that a test reads names as Windows
// holds them, whatever the code page of the run.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

static const size_t WIDE_PATH_SIZE = 32768;
static const size_t UTF8_NAME_SIZE = 4 * WIDE_PATH_SIZE;

static void PrintEntry(const wchar_t* relative) {
    static char utf8[UTF8_NAME_SIZE];
    if (WideCharToMultiByte(CP_UTF8, 0, relative, -1, utf8, (int)sizeof utf8, NULL, NULL) == 0) {
        printf("unconvertible error=%lu\n", GetLastError());
        return;
    }
    printf("entry %s\n", utf8);
}

// Lists the folder's entries below root + relative, depth first.
static void ListFolder(const wchar_t* root, const wchar_t* relative) {
    wchar_t pattern[WIDE_PATH_SIZE];
    _snwprintf(pattern, WIDE_PATH_SIZE, L"%ls%ls%ls\\*", root, relative[0] ? L"\\" : L"", relative);
    pattern[WIDE_PATH_SIZE - 1] = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        printf("unlisted error=%lu\n", GetLastError());
        return;
    }
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) {
            continue;
        }
        wchar_t child[WIDE_PATH_SIZE];
        _snwprintf(child, WIDE_PATH_SIZE, L"%ls%ls%ls", relative, relative[0] ? L"\\" : L"",
                   found.cFileName);
        child[WIDE_PATH_SIZE - 1] = 0;
        PrintEntry(child);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ListFolder(root, child);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

static int ListFolders(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        wchar_t root[WIDE_PATH_SIZE];
        if (MultiByteToWideChar(CP_ACP, 0, argv[i], -1, root, WIDE_PATH_SIZE) == 0) {
            printf("unlisted error=%lu\n", GetLastError());
            continue;
        }
        ListFolder(root, L"");
    }
    return 0;
}

static unsigned long long Value(const FILETIME& time) {
    return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--list") == 0) {
        return ListFolders(argc, argv);
    }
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
