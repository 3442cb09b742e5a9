// What the UI driver and its shown-window hook (shown_hook.cpp) agree on: the hook's library
// and entry point, and the environment variable that names the hook's log file.
#pragma once

#include <windows.h>

#define SHOWN_HOOK_LIBRARY L"shown_hook.dll"
#define SHOWN_HOOK_ENTRY "ShownWindowHook"
#define SHOWN_LOG_VARIABLE L"UI_DRIVER_SHOWN_LOG"
