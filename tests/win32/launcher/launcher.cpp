// Starts the command line given as its one argument exactly as written (Wine would re-quote
// separate arguments), waits for the process and prints "exit=N" with the whole signed
// exit code, which the 8 bits of Wine's own exit status cannot carry.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: launcher \"COMMAND LINE\"\n");
        return 2;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, argv[1], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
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
