// Starts the command line given as its last argument exactly as written (Wine would re-quote
// separate arguments), waits for the process and prints "exit=N" with the whole signed
// exit code, which the 8 bits of Wine's own exit status cannot carry. Each "--env NAME=VALUE"
// before it is set for the program: Wine takes TMP and TEMP of a program started from Linux
// from the prefix's registry, but a program started by a Windows one inherits its environment.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static void Usage() {
    fprintf(stderr, "usage: launcher [--env NAME=VALUE]... \"COMMAND LINE\"\n");
    exit(2);
}

int main(int argc, char** argv) {
    int next = 1;
    for (; next + 1 < argc && strcmp(argv[next], "--env") == 0; next += 2) {
        std::string setting = argv[next + 1];
        size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0) {
            Usage();
        }
        SetEnvironmentVariableA(setting.substr(0, equals).c_str(),
                                setting.substr(equals + 1).c_str());
    }
    if (next + 1 != argc) {
        Usage();
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, argv[next], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        printf("error=%lu\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    printf("exit=%ld\n", (long)code);
    fflush(stdout);
    return 0;
}
