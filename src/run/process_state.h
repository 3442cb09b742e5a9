// The process-wide values StubMain sets up first: the stub's module instance and the file
// offset of the appended archive.
#pragma once

#include <windows.h>

extern HINSTANCE moduleInstance;
extern DWORD archiveOffset;
