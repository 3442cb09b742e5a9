// Centres a window on the desktop's client area, keeping its size, and raises it to the top;
// keeps a dialog's record where its procedure finds it; sets its icon.
#include "center_dialog.h"

#include "../run/process_state.h"
#include "../resources/resource_ids.h"
#include "../run/interface_calls.h"

void CenterDialog(HWND window) {
    RECT own;
    GetWindowRect(window, &own);
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    RECT screen;
    GetClientRect(GetDesktopWindow(), &screen);
    int x = (screen.right - width) / 2;
    int y = (screen.bottom - height) / 2;
    SetWindowPos(window, 0, x, y, width, height, 0);
}

void StartDialog(HWND dialog, LONG_PTR record, int icon) {
    CenterDialog(dialog);
    SetWindowLongPtrA(dialog, DWLP_USER, record);
    if (icon == WITH_STUB_ICON) {
        ShowStubIcon(dialog);
    }
}

void* DialogRecord(HWND dialog) {
    return (void*)GetWindowLongPtrA(dialog, DWLP_USER);
}

// ICON_SMALL (0) is this many pixels square, ICON_BIG (1) twice that.
const int SMALL_ICON_SIDE = 16;

void ShowStubIcon(HWND dialog) {
    for (int size = ICON_SMALL; size <= ICON_BIG; ++size) {
        int side = SMALL_ICON_SIDE << size;
        HANDLE icon =
            LoadImageA(moduleInstance, MAKEINTRESOURCEA(IDI_STUB), IMAGE_ICON, side, side, 0);
        SendMessageA(dialog, WM_SETICON, size, (LPARAM)icon);
    }
}
