// Loading one of the stub's own resource strings into a zero-filled text buffer, so that a
// missing string reads as empty. Every text of the user interface is loaded this way.
#pragma once

#include <windows.h>

// Fills `buffer` (STRING_BUFFER_SIZE bytes) with zeros, then with string `id` of the stub.
// The caller has bound the window library (BindInterfaceCalls).
void LoadStubString(UINT id, char* buffer);
