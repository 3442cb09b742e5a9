// The installer launch through the shell on a member the shell cannot start: where the shell
// leaves a last error of its own, that code is the one recorded, not the one its result maps to.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "archive/archive_records.h"
#include "install/installer_launch.h"
#include "install/shell_error.h"
#include "run/error_state.h"
#include "run/run_context.h"
#include "run/interface_calls.h"
#include "test_support.h"

namespace {

// A document type that no program on the test prefix is registered for.
const char UNKNOWN_INSTALLER[] = "setup.drovexunknown";

struct ShellOutcome {
    DWORD lastError;
    uintptr_t result;
};

// What the shell itself says about the file, asked the way the launch asks.
ShellOutcome AskTheShell(const std::string& file, const std::string& directory) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.lpDirectory = directory.c_str();
    info.nShow = SW_SHOW;
    SetLastError(0);
    BOOL started = ShellExecuteExA(&info);
    ShellOutcome outcome = {GetLastError(), (uintptr_t)info.hInstApp};
    EXPECT_FALSE(started);
    if (info.hProcess != nullptr) {
        CloseHandle(info.hProcess);
    }
    return outcome;
}

// The run sequence binds the shell library before it launches the installer.
TEST(LaunchInstaller, TheShellsOwnLastErrorIsRecorded) {
    ASSERT_TRUE(BindInterfaceCalls());
    std::string directory = MakeScratchDirectory("unknown-extension");
    WriteWholeFile(directory + UNKNOWN_INSTALLER, std::vector<unsigned char>(16, 'x'));
    ShellOutcome shell = AskTheShell(directory + UNKNOWN_INSTALLER, directory);
    ASSERT_NE(shell.lastError, 0u);
    ASSERT_NE((int32_t)shell.lastError, SystemErrorFromShellResult(shell.result))
        << "the shell's result maps to its own last error here, so the case tells nothing";

    ArchiveHeader header = {};
    header.entryCount = 1;
    header.installerIndex = 0;
    CatalogEntry installer = {};
    lstrcpyA(installer.name, UNKNOWN_INSTALLER);
    ArchiveReader reader = {};
    reader.header = &header;
    reader.catalogue = &installer;
    RunContext context = {};
    lstrcpyA(context.targetDirectory, directory.c_str());
    context.reader = &reader;

    errorState.errorCode = 0;
    HANDLE process = nullptr;
    EXPECT_EQ(LaunchInstaller(&context, &process), LAUNCH_FAILED);
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(errorState.errorCode, (int32_t)shell.lastError)
        << "the shell's result " << shell.result;
    EXPECT_EQ(std::string(errorState.errorName), UNKNOWN_INSTALLER);
}

} // namespace
