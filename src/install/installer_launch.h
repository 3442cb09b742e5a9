// Starting the installer member from the temporary directory with the archive's parameters.
#pragma once

#include <windows.h>

#include "../run/run_context.h"

// The started installer's process handle, which the caller waits on and closes; null when
// it could not be started (cause in ErrorState).
HANDLE LaunchInstaller(RunContext* context);
