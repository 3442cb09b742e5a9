// Benchmark helper: the start of a Windows process and nothing more, the yardstick of the
// stub's own start. It imports kernel32 alone and ends at once.
#include <windows.h>

extern "C" void StartOnly() {
    ExitProcess(0);
}
