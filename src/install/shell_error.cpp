// The shell reports a failed launch by a small result of its own (the SE_ERR_ values), which
// the final message cannot explain; this maps it to the system error that names the cause.
#include "shell_error.h"

// The shell's results, as the platform numbers them.
const uintptr_t SHELL_RESULT_FNF = 2;
const uintptr_t SHELL_RESULT_PNF = 3;
const uintptr_t SHELL_RESULT_ACCESSDENIED = 5;
const uintptr_t SHELL_RESULT_OOM = 8;
// The shell's ERROR_BAD_FORMAT, inherited from the program loader: the file is no valid
// program. Named apart from the system error of the same number, which says less.
const uintptr_t SHELL_RESULT_BAD_FORMAT = 11;
const uintptr_t SHELL_RESULT_SHARE = 26;
const uintptr_t SHELL_RESULT_ASSOCINCOMPLETE = 27;
const uintptr_t SHELL_RESULT_DDETIMEOUT = 28;
const uintptr_t SHELL_RESULT_DDEFAIL = 29;
const uintptr_t SHELL_RESULT_DDEBUSY = 30;
const uintptr_t SHELL_RESULT_NOASSOC = 31;
const uintptr_t SHELL_RESULT_DLLNOTFOUND = 32;

// The system error codes, as the platform numbers them.
const int32_t SYSTEM_FILE_NOT_FOUND = 2;
const int32_t SYSTEM_PATH_NOT_FOUND = 3;
const int32_t SYSTEM_ACCESS_DENIED = 5;
const int32_t SYSTEM_NOT_ENOUGH_MEMORY = 8;
const int32_t SYSTEM_SHARING_VIOLATION = 32;
const int32_t SYSTEM_BAD_EXE_FORMAT = 193;
const int32_t SYSTEM_NO_ASSOCIATION = 1155;
const int32_t SYSTEM_DDE_FAIL = 1156;
const int32_t SYSTEM_DLL_NOT_FOUND = 1157;

// Both numbers are small; narrow fields keep the table half the size.
struct ShellResultError {
    uint8_t shellResult;
    uint16_t systemError;
};

const ShellResultError SHELL_RESULT_ERRORS[] = {
    {SHELL_RESULT_FNF, SYSTEM_FILE_NOT_FOUND},
    {SHELL_RESULT_PNF, SYSTEM_PATH_NOT_FOUND},
    {SHELL_RESULT_ACCESSDENIED, SYSTEM_ACCESS_DENIED},
    {SHELL_RESULT_OOM, SYSTEM_NOT_ENOUGH_MEMORY},
    {SHELL_RESULT_BAD_FORMAT, SYSTEM_BAD_EXE_FORMAT},
    {SHELL_RESULT_SHARE, SYSTEM_SHARING_VIOLATION},
    // An association without a command leaves the file as unassociated as none at all.
    {SHELL_RESULT_ASSOCINCOMPLETE, SYSTEM_NO_ASSOCIATION},
    {SHELL_RESULT_DDETIMEOUT, SYSTEM_DDE_FAIL},
    {SHELL_RESULT_DDEFAIL, SYSTEM_DDE_FAIL},
    {SHELL_RESULT_DDEBUSY, SYSTEM_DDE_FAIL},
    {SHELL_RESULT_NOASSOC, SYSTEM_NO_ASSOCIATION},
    {SHELL_RESULT_DLLNOTFOUND, SYSTEM_DLL_NOT_FOUND},
};
const int SHELL_RESULT_ERROR_COUNT = sizeof(SHELL_RESULT_ERRORS) / sizeof(SHELL_RESULT_ERRORS[0]);

int32_t SystemErrorFromShellResult(uintptr_t shellResult) {
    for (int i = 0; i < SHELL_RESULT_ERROR_COUNT; ++i) {
        if (SHELL_RESULT_ERRORS[i].shellResult == shellResult) {
            return SHELL_RESULT_ERRORS[i].systemError;
        }
    }
    // The shell could not start the file as a program and said nothing more: no result
    // (0), one of the loader's older codes, or a success value on a failed call.
    return SYSTEM_BAD_EXE_FORMAT;
}
