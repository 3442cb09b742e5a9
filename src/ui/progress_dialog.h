// The one door to the extraction run: behind the progress dialog on a worker thread in an
// interactive run, directly on the calling thread in a silent one.
#pragma once

#include <windows.h>

#include "../run/run_context.h"

// 1 when every member was handled, 0 on failure (cause in ErrorState), -1 when cancelled or
// when the progress dialog could not be shown.
int ExtractArchive(HWND owner, RunContext* context, int interactive);
