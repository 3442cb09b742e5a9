// Centres a window on the desktop's client area, keeping its size, and raises it to the top;
// keeps a dialog's record where its procedure finds it.
#include "center_dialog.h"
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

void StartDialog(HWND dialog, LONG_PTR record) {
    CenterDialog(dialog);
    SetWindowLongPtrA(dialog, DWLP_USER, record);
}

void* DialogRecord(HWND dialog) {
    return (void*)GetWindowLongPtrA(dialog, DWLP_USER);
}
