// Centring a top-level window on the primary screen; every dialog of the stub uses it.
#pragma once

#include <windows.h>

void CenterDialog(HWND window);
