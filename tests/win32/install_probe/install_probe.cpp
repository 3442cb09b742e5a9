// The installer of the install-run tests. It writes a report to the file named by the
// environment variable DROVEX_PROBE_REPORT: its command line, its current directory, how its
// starter asked for its window to be shown, the Windows version and temporary path it sees, and
// every file below its current directory with its size, and the system it sees: whether it runs
// under WoW64, the folder of its system libraries and where ProgramFiles points. Started with "hold
// SECONDS" as its parameters, it also starts a copy of itself that keeps a file in the folder open,
// without delete sharing, for that long after the installer has ended.
#include <windows.h>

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

// The copy that holds a file open: "holder SECONDS".
static int HoldFile(int seconds) {
    HANDLE file =
        CreateFileA("held.dat", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    Sleep((DWORD)seconds * 1000);
    CloseHandle(file);
    return 0;
}

static void StartHolder(const char* seconds) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string commandLine = std::string("\"") + self + "\" holder " + seconds;
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // Let the holder open its file before the installer ends.
        Sleep(1000);
    }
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
    if (argc == 3 && strcmp(argv[1], "holder") == 0) {
        return HoldFile(atoi(argv[2]));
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
    if (argc == 3 && strcmp(argv[1], "hold") == 0) {
        StartHolder(argv[2]);
    }
    return 0;
}
