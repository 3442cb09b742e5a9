// The system error that stands for the shell's own result of a failed launch.
#include <gtest/gtest.h>

#include "install/shell_error.h"

namespace {

// The values as the platform documents them, written out here so that a wrong constant in
// the mapping cannot hide behind the same wrong constant in the test.
TEST(SystemErrorFromShellResult, Table) {
    struct Case {
        uintptr_t shellResult;
        int32_t systemError;
        const char* what;
    } cases[] = {
        {2, 2, "SE_ERR_FNF: ERROR_FILE_NOT_FOUND"},
        {3, 3, "SE_ERR_PNF: ERROR_PATH_NOT_FOUND"},
        {5, 5, "SE_ERR_ACCESSDENIED: ERROR_ACCESS_DENIED"},
        {8, 8, "SE_ERR_OOM: ERROR_NOT_ENOUGH_MEMORY"},
        {11, 193, "the loader's invalid program: ERROR_BAD_EXE_FORMAT"},
        {26, 32, "SE_ERR_SHARE: ERROR_SHARING_VIOLATION"},
        {27, 1155, "SE_ERR_ASSOCINCOMPLETE: ERROR_NO_ASSOCIATION"},
        {28, 1156, "SE_ERR_DDETIMEOUT: ERROR_DDE_FAIL"},
        {29, 1156, "SE_ERR_DDEFAIL: ERROR_DDE_FAIL"},
        {30, 1156, "SE_ERR_DDEBUSY: ERROR_DDE_FAIL"},
        {31, 1155, "SE_ERR_NOASSOC: ERROR_NO_ASSOCIATION"},
        {32, 1157, "SE_ERR_DLLNOTFOUND: ERROR_DLL_NOT_FOUND"},
        // Nothing better from the shell: the file could not be started as a program.
        {0, 193, "no result at all"},
        {1, 193, "an unknown small result"},
        {10, 193, "the loader's wrong system version"},
        {33, 193, "a success value on a failed call"},
        {UINTPTR_MAX, 193, "the largest value"},
        {0x102, 193, "a value whose low byte is a known result"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemErrorFromShellResult(c.shellResult), c.systemError) << c.what;
    }
}

} // namespace
