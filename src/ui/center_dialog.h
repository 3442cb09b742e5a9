// Centring a top-level window on the primary screen, and the record of a dialog kept in its
// user-data slot; every dialog of the stub uses them.
#pragma once

#include <windows.h>

void CenterDialog(HWND window);
// Centres the dialog and keeps the record in its user-data slot, as WM_INITDIALOG does.
void StartDialog(HWND dialog, LONG_PTR record);
// The record kept by StartDialog; null before.
void* DialogRecord(HWND dialog);
