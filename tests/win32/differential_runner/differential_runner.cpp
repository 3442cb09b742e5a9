// Runs the cases of the differential test in one Windows process, which keeps the wineserver
// warm: it prints "codepage N" (the ANSI code page), then for each line on its input,
// "ID<TAB>COMMAND LINE<TAB>FOLDER...", it starts the command line exactly as written,
// waits for it (a case that hangs is ended after a limit, with what it started), prints "case ID
// exit=N ms=T", then for every folder what Windows shows below it: one "entry" line per object with
// its name (hex of the UTF-8 the wide calls give), attributes, the three file times, size and a
// digest of its bytes; "missing error=N" when the folder cannot be listed. "done ID" closes the
// case.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

static const size_t PLAN_LINE_SIZE = 8192;
static const size_t WIDE_PATH_SIZE = 32768;
static const size_t UTF8_NAME_SIZE = 4 * WIDE_PATH_SIZE;
static const DWORD READ_BUFFER_SIZE = 64 * 1024;
// A member name of 255 bytes holds at most this many folders.
static const int DEEPEST_FOLDER = 128;
// Paths are read in their verbatim form, so that a name ending in a dot or a blank, which a
// writer may have made, is listed as it is and not taken for its parent or a neighbour.
static const wchar_t VERBATIM_PREFIX[] = L"\\\\?\\";
// A case whose stub has not ended by then waits on something it must not (a window).
static const DWORD CASE_LIMIT_MS = 60 * 1000;
static const unsigned long long FNV_OFFSET = 1469598103934665603ULL;
static const unsigned long long FNV_PRIME = 1099511628211ULL;

struct Entry {
    std::wstring relative;
    WIN32_FIND_DATAW found;
};

static unsigned long long Value(const FILETIME& time) {
    return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

// Every object below root + relative, depth first, with what the listing says of it.
static bool ListFolder(const std::wstring& root, const std::wstring& relative, int depth,
                       std::vector<Entry>* entries, DWORD* error) {
    if (depth > DEEPEST_FOLDER) {
        *error = ERROR_CANT_RESOLVE_FILENAME;
        return false;
    }
    std::wstring pattern = root + (relative.empty() ? L"" : L"\\" + relative) + L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) {
            continue;
        }
        Entry entry;
        entry.relative = relative + (relative.empty() ? L"" : L"\\") + found.cFileName;
        entry.found = found;
        entries->push_back(entry);
        // A folder that cannot be listed shows as empty; its own entry still stands.
        DWORD ignored = 0;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ListFolder(root, entry.relative, depth + 1, entries, &ignored);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

// FNV-1a over the file's bytes as Windows reads them; "unread" with the error when it cannot.
static std::string Digest(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    char text[64];
    if (file == INVALID_HANDLE_VALUE) {
        snprintf(text, sizeof text, "unread%lu", GetLastError());
        return text;
    }
    static unsigned char buffer[READ_BUFFER_SIZE];
    unsigned long long hash = FNV_OFFSET;
    DWORD got = 0;
    while (ReadFile(file, buffer, READ_BUFFER_SIZE, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            hash = (hash ^ buffer[i]) * FNV_PRIME;
        }
    }
    CloseHandle(file);
    snprintf(text, sizeof text, "%016llx", hash);
    return text;
}

static std::string Hex(const std::wstring& name) {
    static char utf8[UTF8_NAME_SIZE];
    int length = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), (int)name.size(), utf8,
                                     (int)sizeof utf8, nullptr, nullptr);
    std::string hex;
    char pair[3];
    for (int i = 0; i < length; ++i) {
        snprintf(pair, sizeof pair, "%02x", (unsigned char)utf8[i]);
        hex += pair;
    }
    return hex.empty() ? "-" : hex;
}

// The times and attributes are taken from the listing before any file is read, since
// reading a file moves its last-access time.
static void PrintTree(const char* folder) {
    static wchar_t wide[WIDE_PATH_SIZE];
    if (MultiByteToWideChar(CP_UTF8, 0, folder, -1, wide, WIDE_PATH_SIZE) == 0) {
        printf("missing error=%lu\n", GetLastError());
        return;
    }
    std::wstring root = std::wstring(VERBATIM_PREFIX) + wide;
    std::vector<Entry> entries;
    DWORD error = 0;
    if (!ListFolder(root, L"", 0, &entries, &error)) {
        printf("missing error=%lu\n", error);
        return;
    }
    std::vector<std::string> digests;
    for (const Entry& entry : entries) {
        bool folderEntry = (entry.found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        digests.push_back(folderEntry ? "-" : Digest(root + L"\\" + entry.relative));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const WIN32_FIND_DATAW& found = entries[i].found;
        unsigned long long size =
            ((unsigned long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
        printf("entry %s attributes=0x%lx created=%llu accessed=%llu written=%llu size=%llu "
               "digest=%s\n",
               Hex(entries[i].relative).c_str(), found.dwFileAttributes,
               Value(found.ftCreationTime), Value(found.ftLastAccessTime),
               Value(found.ftLastWriteTime), size, digests[i].c_str());
    }
}

// The command runs in a job of its own, so that a case that hangs is ended with every
// process it started (an installer, a window of the shell).
static void RunCommand(const char* id, char* commandLine) {
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    DWORD started = GetTickCount();
    if (job == nullptr || !CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                                          CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
        printf("case %s error=%lu\n", id, GetLastError());
        if (job != nullptr) {
            CloseHandle(job);
        }
        return;
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    if (WaitForSingleObject(process.hProcess, CASE_LIMIT_MS) == WAIT_TIMEOUT) {
        TerminateJobObject(job, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        printf("case %s timeout\n", id);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        printf("case %s exit=%ld ms=%lu\n", id, (long)code, GetTickCount() - started);
    }
    TerminateJobObject(job, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(job);
}

static void RunCase(char* line) {
    std::vector<char*> fields;
    for (char* field = strtok(line, "\t\r\n"); field != nullptr;
         field = strtok(nullptr, "\t\r\n")) {
        fields.push_back(field);
    }
    if (fields.size() < 2) {
        return;
    }
    RunCommand(fields[0], fields[1]);
    for (size_t i = 2; i < fields.size(); ++i) {
        printf("tree %s\n", fields[i]);
        PrintTree(fields[i]);
    }
    printf("done %s\n", fields[0]);
    fflush(stdout);
}

int main() {
    printf("codepage %u\n", GetACP());
    fflush(stdout);
    static char line[PLAN_LINE_SIZE];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        RunCase(line);
    }
    return 0;
}
