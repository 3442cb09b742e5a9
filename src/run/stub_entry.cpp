// The process entry point: there is no C runtime, so the stub takes its command tail
// itself and ends the process with the run's exit code.
#include <windows.h>

#include "command_line.h"
#include "stub_main.h"

extern "C" void StubEntry() {
    const char* tail = FindCommandTail(GetCommandLineA());
    ExitProcess((UINT)StubMain(GetModuleHandleA(0), tail));
}
