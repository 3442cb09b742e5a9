// The installer launch: through the shell on NT 6 and later, so that the system can ask for
// elevation, and as a plain process with a quoted command line on older systems.
#include <windows.h>
#include <shellapi.h>

#include "installer_launch.h"

#include "shell_error.h"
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

// Copies the text to `end`; the new end.
static char* AppendText(char* end, const char* text) {
    while (*text != 0) {
        *end++ = *text++;
    }
    return end;
}

// The longest command line: a quote, the directory and the member's name (each shorter than
// a path buffer), a quote and a blank, the longest text a 16-bit length gives, the terminator.
const uint32_t COMMAND_LINE_BUFFER_SIZE =
    1 + PATH_BUFFER_SIZE + PATH_BUFFER_SIZE + 2 + UINT16_MAX + 1;
// One installer is started in a run, so one buffer serves.
static char commandLine[COMMAND_LINE_BUFFER_SIZE];

// The command line "\"dir\name\" parameters" is built at its full length, so that long
// parameters reach the installer whole instead of being cut.
static char* FormCommandLine(const RunContext* context, const CatalogEntry* installer,
                             const char* parameters) {
    char* end = AppendText(commandLine, "\"");
    end = AppendText(end, context->targetDirectory);
    end = AppendText(end, installer->name);
    end = AppendText(end, "\" ");
    *AppendText(end, parameters) = 0;
    return commandLine;
}

// What CreateProcessA is given and fills in.
struct ProcessStart {
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
};

static HANDLE LaunchAsProcess(const RunContext* context, const CatalogEntry* installer,
                              const char* parameters) {
    char* line = FormCommandLine(context, installer, parameters != 0 ? parameters : "");
    // Both records start zeroed, in one clearing.
    ProcessStart start = {};
    start.startup.cb = sizeof(STARTUPINFOA);
    CreateProcessA(0, line, 0, 0, FALSE, 0, 0, context->targetDirectory, &start.startup,
                   &start.process);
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
