// The one door to the extraction run: behind the progress dialog on a worker thread in an
// interactive run, directly on the calling thread in a silent one.
#pragma once

#include <windows.h>

#include "../run/run_context.h"

// The progress dialog or its worker thread could not be created: nothing was extracted, and
// ErrorState holds the platform's reason.
const int EXTRACTION_NOT_STARTED = -2;

// 1 when every member was handled, 0 on failure (cause in ErrorState), -1 when cancelled,
// EXTRACTION_NOT_STARTED when the extraction could not begin.
int ExtractArchive(HWND owner, RunContext* context, int interactive);
