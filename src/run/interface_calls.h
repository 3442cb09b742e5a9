// The window, graphics and shell libraries are loaded on first need, not by the loader: a
// silent run that ends well never needs them, and loading them takes about as long as all the
// rest of the start of the process. Every file that calls one of their functions includes
// this header after <windows.h>; the calls keep their names and go through the table below.
#pragma once

#include <windows.h>
#include <shlobj.h>

// The functions of each library, in the order of their slots in InterfaceCalls.
#define USER32_CALLS(X)                                                                            \
    X(DialogBoxParamA)                                                                             \
    X(EnableWindow)                                                                                \
    X(EndDialog)                                                                                   \
    X(GetClientRect)                                                                               \
    X(GetDesktopWindow)                                                                            \
    X(GetDlgItem)                                                                                  \
    X(GetDlgItemTextA)                                                                             \
    X(GetWindowLongA)                                                                              \
    X(GetWindowRect)                                                                               \
    X(GetWindowTextA)                                                                              \
    X(LoadImageA)                                                                                  \
    X(LoadStringA)                                                                                 \
    X(MessageBoxA)                                                                                 \
    X(PostMessageA)                                                                                \
    X(PostQuitMessage)                                                                             \
    X(SendMessageA)                                                                                \
    X(SetDlgItemTextA)                                                                             \
    X(SetFocus)                                                                                    \
    X(SetWindowLongA)                                                                              \
    X(SetWindowPos)                                                                                \
    X(SetWindowTextA)                                                                              \
    X(ShowWindow)                                                                                  \
    X(wsprintfA)
#define GDI32_CALLS(X)                                                                             \
    X(CreateFontIndirectA)                                                                         \
    X(DeleteObject)                                                                                \
    X(GetObjectA)
#define SHELL32_CALLS(X)                                                                           \
    X(SHBrowseForFolderA)                                                                          \
    X(SHGetMalloc)                                                                                 \
    X(SHGetPathFromIDListA)                                                                        \
    X(ShellExecuteExA)

#define INTERFACE_CALL_SLOT(name) decltype(&::name) name;
struct InterfaceCalls {
    USER32_CALLS(INTERFACE_CALL_SLOT)
    GDI32_CALLS(INTERFACE_CALL_SLOT)
    SHELL32_CALLS(INTERFACE_CALL_SLOT)
};
#undef INTERFACE_CALL_SLOT

extern InterfaceCalls interfaceCalls;

// Loads the three libraries and fills every slot, once; 1 when every slot is filled, and at
// once on later calls. 0, with the platform's last error telling why, when a library or
// function cannot be had: the table is then no use, and the caller ends its step as one that
// could not be done. The run sequence binds before the first step of a run that shows a
// window or starts the installer, so the callers that follow find the table filled. First
// called on the main thread, before any window.
int BindInterfaceCalls();
// 1 once BindInterfaceCalls has filled every slot.
int InterfaceCallsBound();

// The functions called from many places each have one routine that goes on through the slot:
// their calls are relative ones and need no relocation entry each.
INT_PTR WINAPI BoundDialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                                    DLGPROC procedure, LPARAM parameter);
BOOL WINAPI BoundEndDialog(HWND dialog, INT_PTR result);
HWND WINAPI BoundGetDlgItem(HWND dialog, int id);
LONG WINAPI BoundGetWindowLongA(HWND window, int index);
BOOL WINAPI BoundSetDlgItemTextA(HWND dialog, int id, LPCSTR text);
BOOL WINAPI BoundSetWindowTextA(HWND window, LPCSTR text);
int WINAPIV BoundwsprintfA(LPSTR buffer, LPCSTR format, ...);

// The table's own file reaches the slots by their names.
#ifndef INTERFACE_CALLS_TABLE

#define DialogBoxParamA BoundDialogBoxParamA
#define EnableWindow interfaceCalls.EnableWindow
#define EndDialog BoundEndDialog
#define GetClientRect interfaceCalls.GetClientRect
#define GetDesktopWindow interfaceCalls.GetDesktopWindow
#define GetDlgItem BoundGetDlgItem
#define GetDlgItemTextA interfaceCalls.GetDlgItemTextA
#define GetWindowLongA BoundGetWindowLongA
#define GetWindowRect interfaceCalls.GetWindowRect
#define GetWindowTextA interfaceCalls.GetWindowTextA
#define LoadImageA interfaceCalls.LoadImageA
#define LoadStringA interfaceCalls.LoadStringA
#define MessageBoxA interfaceCalls.MessageBoxA
#define PostMessageA interfaceCalls.PostMessageA
#define PostQuitMessage interfaceCalls.PostQuitMessage
#define SendMessageA interfaceCalls.SendMessageA
#define SetDlgItemTextA BoundSetDlgItemTextA
#define SetFocus interfaceCalls.SetFocus
#define SetWindowLongA interfaceCalls.SetWindowLongA
#define SetWindowPos interfaceCalls.SetWindowPos
#define SetWindowTextA BoundSetWindowTextA
#define ShowWindow interfaceCalls.ShowWindow
#define wsprintfA BoundwsprintfA
#define CreateFontIndirectA interfaceCalls.CreateFontIndirectA
#define DeleteObject interfaceCalls.DeleteObject
#define GetObjectA interfaceCalls.GetObjectA
#define SHBrowseForFolderA interfaceCalls.SHBrowseForFolderA
#define SHGetMalloc interfaceCalls.SHGetMalloc
#define SHGetPathFromIDListA interfaceCalls.SHGetPathFromIDListA
#define ShellExecuteExA interfaceCalls.ShellExecuteExA
#endif
