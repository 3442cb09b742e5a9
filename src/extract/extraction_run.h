// The extraction run: every member in catalogue order below the target directory, with the
// decision what to do about an object already standing at a member's path.
#pragma once

#include <windows.h>

#include "../run/run_context.h"

struct ExtractionJob {
    RunContext* context;
    // The progress dialog and its worker thread; both null in a silent run.
    HWND progressWindow;
    HANDLE workerThread;
    // Set to 1 by the progress dialog's Cancel; read before each member.
    volatile LONG cancelRequested;
};

// Posted once to the progress window at the end, with the run's result in lParam.
const UINT WM_EXTRACTION_DONE = WM_USER + 2;

// 1 when every member was handled, else 0; with a progress window the result (1, 0 or -1)
// also travels in the posted message. It has the form of a thread routine.
DWORD WINAPI RunExtraction(LPVOID job);
