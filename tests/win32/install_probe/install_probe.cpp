// The installer of the install-run tests. It writes a report to the file named by the
// environment variable DROVEX_PROBE_REPORT: its command line, its current directory, how its
// starter asked for its window to be shown, the Windows version and temporary path it sees, and
// every file below its current directory with its size, and the system it sees: whether it runs
// under WoW64, the folder of its system libraries and where ProgramFiles points. Started with "hold
// SECONDS" as its parameters, it also starts a copy of itself that keeps a file in the folder open,
// without delete sharing, until the program that started the installer has ended, or for at most
// that long; the installer ends only once the copy holds the file. With "exit CODE" among its
// parameters it ends with that exit code (decimal, or hexadecimal after 0x), else with 0.
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static void ListFiles(FILE* report, const std::string& directory, const std::string& prefix) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            fprintf(report, "dir %s%s\n", prefix.c_str(), name.c_str());
            ListFiles(report, directory + name + "\\", prefix + name + "\\");
        } else {
            fprintf(report, "file %s%s %lu\n", prefix.c_str(), name.c_str(), found.nFileSizeLow);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// How long the installer waits for its copy to hold the file: only a hang takes this long.
static const DWORD HOLDER_READY_LIMIT_MS = 60000;

// The copy that holds a file open: "holder SECONDS READY-EVENT STARTER-ID". It signals the
// inherited event once the file is open, and lets go when the starter ends.
static int HoldFile(int seconds, HANDLE ready, DWORD starterId) {
    HANDLE file =
        CreateFileA("held.dat", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    SetEvent(ready);
    HANDLE starter = OpenProcess(SYNCHRONIZE, FALSE, starterId);
    if (starter != nullptr) {
        WaitForSingleObject(starter, (DWORD)seconds * 1000);
        CloseHandle(starter);
    } else {
        Sleep((DWORD)seconds * 1000);
    }
    CloseHandle(file);
    return 0;
}

// The id of the process that started this one, or 0.
static DWORD StarterId() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32 entry;
    memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    DWORD starter = 0;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            starter = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    return starter;
}

// Returns once the holder has its file open (or has ended without it).
static void StartHolder(const char* seconds) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE ready = CreateEventA(&inherited, TRUE, FALSE, nullptr);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string commandLine = std::string("\"") + self + "\" holder " + seconds + " " +
                              std::to_string((unsigned long)(UINT_PTR)ready) + " " +
                              std::to_string((unsigned long)StarterId());
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        HANDLE ends[] = {ready, process.hProcess};
        WaitForMultipleObjects(2, ends, FALSE, HOLDER_READY_LIMIT_MS);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(ready);
}

// A 32-bit program on 64-bit Windows finds its system libraries in the WoW64 system folder, and
// ProgramFiles names the folder of 32-bit programs; on 32-bit Windows there is no such folder.
static void ReportSystem(FILE* report) {
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    fprintf(report, "wow64 %d\n", wow64 ? 1 : 0);
    char folder[MAX_PATH];
    UINT length = GetSystemWow64DirectoryA(folder, MAX_PATH);
    fprintf(report, "wow64system %s\n", length > 0 && length < MAX_PATH ? folder : "-");
    const char* programFiles = getenv("ProgramFiles");
    fprintf(report, "programfiles %s\n", programFiles != nullptr ? programFiles : "-");
}

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "holder") == 0) {
        return HoldFile(atoi(argv[2]), (HANDLE)(UINT_PTR)strtoul(argv[3], nullptr, 10),
                        strtoul(argv[4], nullptr, 10));
    }
    const char* reportPath = getenv("DROVEX_PROBE_REPORT");
    if (reportPath == nullptr) {
        return 3;
    }
    FILE* report = fopen(reportPath, "w");
    if (report == nullptr) {
        return 4;
    }
    char directory[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, directory);
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    fprintf(report, "commandline %s\n", GetCommandLineA());
    fprintf(report, "directory %s\n", directory);
    // The shell passes the show command it was given; a plain process start with a zeroed
    // STARTUPINFO passes none.
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    GetStartupInfoA(&startup);
    fprintf(report, "startup flags=0x%lx show=%u\n", startup.dwFlags, startup.wShowWindow);
    fprintf(report, "version %lu.%lu\n", version.dwMajorVersion, version.dwMinorVersion);
    char temporary[MAX_PATH];
    GetTempPathA(MAX_PATH, temporary);
    fprintf(report, "temp %s\n", temporary);
    ReportSystem(report);
    std::string root = directory;
    if (root.back() != '\\') {
        root += '\\';
    }
    ListFiles(report, root, "");
    fclose(report);
    UINT exitCode = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "hold") == 0) {
            StartHolder(argv[i + 1]);
        } else if (strcmp(argv[i], "exit") == 0) {
            exitCode = (UINT)strtoul(argv[i + 1], nullptr, 0);
        }
    }
    return (int)exitCode;
}
