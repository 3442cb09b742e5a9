// Centring a top-level window on the primary screen, and the record of a dialog kept in its
// user-data slot, which every dialog of the stub uses; and the stub's icon in the caption and
// on the task bar of the windows that stand for the run.
#pragma once

#include <windows.h>

void CenterDialog(HWND window);
// Whether StartDialog gives the dialog the stub's icon.
const int WITHOUT_STUB_ICON = 0;
const int WITH_STUB_ICON = 1;

// Centres the dialog and keeps the record in its user-data slot, as WM_INITDIALOG does; then,
// WITH_STUB_ICON, gives it the stub's icon (ShowStubIcon).
void StartDialog(HWND dialog, LONG_PTR record, int icon);
// The record kept by StartDialog; null before.
void* DialogRecord(HWND dialog);
// Gives the dialog the stub's icon group, as the file shows it: the small image for the
// caption, the large one for the task bar and the window switcher.
void ShowStubIcon(HWND dialog);
