// What the UI driver and its fault-planting hook (fault_hook.cpp) agree on: the library, its
// entry point, the variables that name the window at whose creation a fault is planted and
// the fault, and the faults' names.
#pragma once

#define FAULT_HOOK_LIBRARY L"fault_hook.dll"
#define FAULT_HOOK_ENTRY "FaultHook"
#define FAULT_CAPTION_VARIABLE L"UI_DRIVER_FAULT_CAPTION"
#define FAULT_VARIABLE L"UI_DRIVER_FAULT"
// delete:PATH   the file is deleted, as if someone removed it just then;
// nothread:CODE the program's own next thread creation fails with the system error CODE;
// nomalloc      the shell's allocator cannot be had (SHGetMalloc gives E_FAIL).
#define FAULT_DELETE L"delete:"
#define FAULT_NO_THREAD L"nothread:"
#define FAULT_NO_MALLOC L"nomalloc"
