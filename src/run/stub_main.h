// The run sequence of the stub and its process entry point.
#pragma once

#include <windows.h>

// Runs the stub on the given command tail; the result is the process exit code.
int StubMain(HINSTANCE instance, const char* commandTail);
