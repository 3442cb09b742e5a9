// The installer launch: through the shell on NT 6 and later, so that the system can ask for
// elevation, and as a plain process with a quoted command line on older systems.
#include <windows.h>
#include <shellapi.h>

#include "installer_launch.h"

#include "shell_error.h"
#include "../archive/block_memory.h"
#include "../extract/paths.h"
#include "../run/error_record.h"
#include "../run/error_state.h"
#include "../run/interface_calls.h"

const DWORD SHELL_LAUNCH_MAJOR_VERSION = 6;
const DWORD NOT_NT_PLATFORM_BIT = 0x80000000;

static void RecordLaunchFailure(const CatalogEntry* installer) {
    RecordError(GetLastError(), installer->name);
}

// A shell that fails without a last error has put its cause in its own result only, which
// then becomes the last error that the launch failure records.
static void FillInShellCause(const SHELLEXECUTEINFOA* info) {
    if (GetLastError() == 0) {
        SetLastError((DWORD)SystemErrorFromShellResult((uintptr_t)info->hInstApp));
    }
}

// GetVersion gives the major version in its lowest byte and sets its top bit on the
// systems that are not NT.
static int UsesShellLaunch() {
    DWORD version = GetVersion();
    return (version & NOT_NT_PLATFORM_BIT) == 0 && LOBYTE(version) >= SHELL_LAUNCH_MAJOR_VERSION;
}

// The shell is asked not to report a failure in a box of its own: an unattended install
// would wait for someone to close it, and an interactive one ends with the stub's message.
static int LaunchThroughShell(const RunContext* context, const CatalogEntry* installer,
                              const char* parameters, HANDLE* process) {
    // The shell's file name is the directory and the member's name: the member was written
    // at that path, so it fits a path buffer.
    char file[PATH_BUFFER_SIZE];
    JoinPath(file, context->targetDirectory, installer->name, NO_TEXT);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(SHELLEXECUTEINFOA);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = context->targetDirectory;
    info.nShow = SW_SHOW;
    // The last error is looked at only after a failure, so a stale one must not pass for
    // the shell's.
    SetLastError(0);
    BOOL started = ShellExecuteExA(&info);
    *process = info.hProcess;
    if (info.hProcess != 0) {
        return LAUNCH_STARTED;
    }
    if (started) {
        // The shell handed the file to a program already running: nothing to wait on.
        SetLastError(ERROR_WAIT_NO_CHILDREN);
        return LAUNCH_UNWATCHED;
    }
    FillInShellCause(&info);
    return LAUNCH_FAILED;
}

// Copies the text to `end` (the line is zero-filled, so it stays terminated); the new end.
static char* AppendText(char* end, const char* text) {
    while (*text != 0) {
        *end++ = *text++;
    }
    return end;
}

// The command line "\"dir\name\" parameters" is built at its full length, so that long
// parameters reach the installer whole instead of being cut.
static char* FormCommandLine(const RunContext* context, const CatalogEntry* installer,
                             const char* parameters) {
    uint32_t length = 1 + lstrlenA(context->targetDirectory) + lstrlenA(installer->name) + 2 +
                      lstrlenA(parameters) + 1;
    char* line = (char*)AllocateZeroed(length);
    if (line == 0) {
        return 0;
    }
    char* end = AppendText(line, "\"");
    end = AppendText(end, context->targetDirectory);
    end = AppendText(end, installer->name);
    end = AppendText(end, "\" ");
    AppendText(end, parameters);
    return line;
}

// What CreateProcessA is given and fills in.
struct ProcessStart {
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
};

static HANDLE LaunchAsProcess(const RunContext* context, const CatalogEntry* installer,
                              const char* parameters) {
    char* commandLine = FormCommandLine(context, installer, parameters != 0 ? parameters : "");
    if (commandLine == 0) {
        return 0;
    }
    // Both records start zeroed, in one clearing.
    ProcessStart start = {};
    start.startup.cb = sizeof(STARTUPINFOA);
    CreateProcessA(0, commandLine, 0, 0, FALSE, 0, 0, context->targetDirectory, &start.startup,
                   &start.process);
    // Freeing the line must not lose the error of a failed start.
    DWORD error = GetLastError();
    FreeBlock(commandLine);
    SetLastError(error);
    if (start.process.hProcess != 0) {
        CloseHandle(start.process.hThread);
    }
    return start.process.hProcess;
}

int LaunchInstaller(RunContext* context, HANDLE* process) {
    *process = 0;
    const ArchiveHeader* header = context->reader->header;
    // An index outside the catalogue names no member.
    if (header->installerIndex < 0 || header->installerIndex >= header->entryCount) {
        return LAUNCH_FAILED;
    }
    const CatalogEntry* installer = &context->reader->catalogue[header->installerIndex];
    const char* parameters = header->parameters.text;
    int result = LAUNCH_FAILED;
    if (UsesShellLaunch()) {
        result = LaunchThroughShell(context, installer, parameters, process);
    } else {
        *process = LaunchAsProcess(context, installer, parameters);
        result = *process != 0 ? LAUNCH_STARTED : LAUNCH_FAILED;
    }
    if (result != LAUNCH_STARTED) {
        RecordLaunchFailure(installer);
    }
    return result;
}
