// What the UI driver and its window-refusing hook (refuse_hook.cpp) agree on: the library,
// its entry point, and the variable that names the caption to refuse.
#pragma once

#define REFUSE_HOOK_LIBRARY L"refuse_hook.dll"
#define REFUSE_HOOK_ENTRY "RefuseWindowHook"
#define REFUSE_CAPTION_VARIABLE L"UI_DRIVER_REFUSE_CAPTION"
