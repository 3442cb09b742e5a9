// The run sequence: start-up, loading and verifying the archive, the options and password,
// the interactive choice or the silent or install run, and the final message and exit code.
#include <windows.h>

#include "stub_main.h"

#include "command_line.h"
#include "error_record.h"
#include "error_state.h"
#include "options.h"
#include "outcome_report.h"
#include "process_state.h"
#include "run_context.h"
#include "../archive/catalogue_loader.h"
#include "../archive/password.h"
#include "../extract/paths.h"
#include "../install/installer_launch.h"
#include "../ui/folder_browser.h"
#include "../ui/main_dialog.h"
#include "../ui/password_dialog.h"
#include "../ui/progress_dialog.h"
#include "../resources/resource_ids.h"
#include "interface_calls.h"

const unsigned STRINGS_PER_BLOCK = 16;
const WCHAR ASCII_LIMIT = 0x80;
const WCHAR UNSHOWN_CHARACTER = L'?';

// The installer's exit code, taken once it has ended in a file that carries the mark; 0
// leaves the run's own exit code.
static DWORD installerExitCode = 0;

// String resource 1 carries the stub's own size, the offset of the appended archive. It is
// read from the string table in the image of the instance, not through the window library, which a
// silent run never loads: the table holds sixteen strings a block, each its length in UTF-16
// units and then its characters. The offset is ASCII digits; any other character counts as
// one the code page cannot show, as the library's conversion gives it.
static int ReadArchiveOffset(HINSTANCE instance) {
    HRSRC block =
        FindResourceA(instance, MAKEINTRESOURCEA(IDS_STUB_SIZE / STRINGS_PER_BLOCK + 1), RT_STRING);
    HGLOBAL loaded = block != 0 ? LoadResource(instance, block) : 0;
    const WCHAR* entry = loaded != 0 ? (const WCHAR*)LockResource(loaded) : 0;
    if (entry == 0) {
        return 0;
    }
    for (unsigned i = 0; i < IDS_STUB_SIZE % STRINGS_PER_BLOCK; ++i) {
        entry += *entry + 1;
    }
    // An empty string gives the offset 0, which is no archive.
    unsigned length = *entry++;
    uint32_t offset = 0;
    for (unsigned i = 0; i < length && i + 1 < OFFSET_TEXT_BUFFER_SIZE; ++i) {
        offset = FoldOffsetCharacter(offset, entry[i] < ASCII_LIMIT ? entry[i] : UNSHOWN_CHARACTER);
    }
    archiveOffset = offset;
    return archiveOffset != 0;
}

// 1 when the final message is shown for this outcome in a run of this kind.
static int ShouldReport(int showMessages, const RunContext* context, int32_t outcome) {
    if (!showMessages) {
        return 0;
    }
    if (context->installMode == 0) {
        return outcome >= OUTCOME_SUCCESS;
    }
    return outcome > OUTCOME_SUCCESS;
}

// The password step; the outcome stays 100 when the run may go on.
static int32_t SettlePassword(RunContext* context, int interactive) {
    if (context->reader->header->password[0] == 0) {
        return OUTCOME_SUCCESS;
    }
    if (!interactive) {
        return CheckPassword(context->reader->header, context->commandPassword)
                   ? OUTCOME_SUCCESS
                   : OUTCOME_PASSWORD_REFUSED;
    }
    int answer = PromptPassword(0, context);
    if (answer == PASSWORD_ACCEPTED) {
        return OUTCOME_SUCCESS;
    }
    return answer == PASSWORD_CANCELLED ? OUTCOME_CANCELLED : OUTCOME_PASSWORD_REFUSED;
}

// The main dialog and the folder browser, until a folder is chosen, Install is pressed or
// the run is cancelled. A main dialog that cannot be shown cancels the run instead of
// sending it round between the two.
static int32_t ChooseInteractively(RunContext* context) {
    for (;;) {
        int shown = ShowMainDialog(0, context);
        if (shown == 0 || shown == -1) {
            return OUTCOME_CANCELLED;
        }
        if (context->installMode == 1) {
            return OUTCOME_SUCCESS;
        }
        if (BrowseForTarget(0, context) == 1) {
            return OUTCOME_SUCCESS;
        }
    }
}

// The temporary directory of an install run, with its trailing backslash. A directory whose
// path leaves no room for the backslash cannot be used, and goes again at once.
static int32_t PrepareInstall(RunContext* context) {
    if (!CreateTempDirectory(TEMP_NAME_STEM, context->targetDirectory)) {
        RecordLastError();
        return OUTCOME_EXTRACTION_FAILED;
    }
    int length = lstrlenA(context->targetDirectory);
    if (length + 2 > (int)PATH_BUFFER_SIZE) {
        errorState.errorCode = ERROR_FILENAME_EXCED_RANGE;
        RemoveDirectoryA(context->targetDirectory);
        return OUTCOME_EXTRACTION_FAILED;
    }
    context->targetDirectory[length] = '\\';
    context->targetDirectory[length + 1] = 0;
    return OUTCOME_SUCCESS;
}

// Starts the installer, waits for it to end, and removes the temporary tree, unless an
// installer that nobody can wait for may still be reading it. The shell that starts it
// needs the window and shell libraries; without them the installer is not started, and
// the tree goes as after any launch that failed. In a file marked by the builder, the
// installer's exit code is kept for the end of the run. Out of line, as RunLoadedArchive is.
__attribute__((noinline)) static int32_t RunInstaller(RunContext* context) {
    int32_t outcome = OUTCOME_SUCCESS;
    HANDLE process = 0;
    int launched = LAUNCH_FAILED;
    if (BindInterfaceCalls()) {
        launched = LaunchInstaller(context, &process);
    } else {
        RecordLastError();
    }
    if (launched == LAUNCH_UNWATCHED) {
        return OUTCOME_INSTALLER_FAILED;
    }
    if (launched == LAUNCH_FAILED) {
        outcome = OUTCOME_INSTALLER_FAILED;
    } else {
        WaitForSingleObject(process, INFINITE);
        if (FindResourceA(moduleInstance, MAKEINTRESOURCEA(IDR_INSTALLER_EXIT_CODE), RT_RCDATA)) {
            GetExitCodeProcess(process, &installerExitCode);
        }
        CloseHandle(process);
    }
    if (!DeleteTree(context->targetDirectory)) {
        outcome = OUTCOME_DELETION_FAILED;
    }
    return outcome;
}

// Steps 5 on of the run, once the catalogue is loaded: options, password, the interactive
// choice, the install preparation, the extraction and the installer. Called once, yet kept out
// of line: inlined into StubMain it makes the stub larger.
__attribute__((noinline)) static int32_t
RunLoadedArchive(RunContext* context, const char* commandTail, int* showMessages) {
    if (!ParseOptions(context, commandTail)) {
        return OUTCOME_INVALID_OPTION;
    }
    int interactive = context->installMode == 0 && context->targetDirectory[0] == 0;
    *showMessages = interactive;
    // Every step of an interactive run is a window; without the window library the run
    // cannot begin, and ends as a start-up failure, an outcome that is its own exit code.
    if (interactive && !BindInterfaceCalls()) {
        return EXIT_STARTUP_FAILURE;
    }
    int32_t outcome = SettlePassword(context, interactive);
    if (outcome == OUTCOME_SUCCESS && interactive) {
        outcome = ChooseInteractively(context);
    }
    if (outcome == OUTCOME_SUCCESS && context->installMode == 1) {
        outcome = PrepareInstall(context);
    }
    if (outcome != OUTCOME_SUCCESS) {
        return outcome;
    }
    int extracted = ExtractArchive(0, context, interactive);
    if (extracted == EXTRACTION_NOT_STARTED) {
        // Nothing was written into the install's new temporary directory, so it goes again;
        // removing it leaves ErrorState to tell why the extraction never began.
        if (context->installMode == 1) {
            RemoveDirectoryA(context->targetDirectory);
        }
        return OUTCOME_EXTRACTION_FAILED;
    }
    if (extracted == -1) {
        return OUTCOME_CANCELLED;
    }
    if (extracted == 0) {
        return OUTCOME_EXTRACTION_FAILED;
    }
    if (context->installMode == 1) {
        return RunInstaller(context);
    }
    return OUTCOME_SUCCESS;
}

int StubMain(HINSTANCE instance, const char* commandTail) {
    RunContext context = {};
    context.reader = CreateArchiveReader();
    if (context.reader == 0) {
        return EXIT_STARTUP_FAILURE;
    }
    moduleInstance = instance;
    if (!ReadArchiveOffset(instance)) {
        FreeArchiveReader(context.reader);
        return EXIT_STARTUP_FAILURE;
    }

    int showMessages = 1;
    int32_t outcome = OUTCOME_BROKEN;
    if (LoadCatalogue(context.reader)) {
        outcome = RunLoadedArchive(&context, commandTail, &showMessages);
    }
    if (ShouldReport(showMessages, &context, outcome)) {
        ReportOutcome(outcome);
    }
    FreeArchiveReader(context.reader);
    // A run that never loaded the window library has no message queue to end.
    if (InterfaceCallsBound()) {
        PostQuitMessage(0);
    }
    // A failing installer's code wins over the temporary folder left behind, which the
    // final message still reports.
    return installerExitCode != 0 ? (int)installerExitCode : ExitCodeFromOutcome(outcome);
}
