// Starting the installer member from the temporary directory with the archive's parameters.
#pragma once

#include <windows.h>

#include "../run/run_context.h"

// The installer runs, and its process handle is the caller's to wait on and close.
const int LAUNCH_STARTED = 1;
// The installer could not be started.
const int LAUNCH_FAILED = 0;
// The shell reported a start but gave no process (it handed the file to a program already
// running), so the installer may still be reading its folder and nobody can wait for it.
const int LAUNCH_UNWATCHED = 2;

// Starts the installer member; the process handle is set for LAUNCH_STARTED only, and the
// cause of any other result is in ErrorState. The caller has bound the shell library
// (BindInterfaceCalls).
int LaunchInstaller(RunContext* context, HANDLE* process);
