// The shell's folder browser, opened on the current directory, for the target folder of an
// interactive run.
#pragma once

#include <windows.h>

#include "../run/run_context.h"

// 1 when a folder was chosen: it becomes the current directory and, with one backslash
// appended, targetDirectory. 0 when nothing was chosen. The caller has bound the window and
// shell libraries.
int BrowseForTarget(HWND owner, RunContext* context);
// (major << 16) | minor of a library's DllGetVersion; 0 when it cannot be asked.
DWORD GetShellVersion(const char* libraryName);
