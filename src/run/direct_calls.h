// The stub's build includes this header first in every file. The Windows functions called
// from many places are declared once more without dllimport: each then gets one jump through
// the import table, and every call is a relative one that needs no relocation entry.
#pragma once
#include <windows.h>

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-dllimport"
extern "C" {
BOOL WINAPI CloseHandle(HANDLE object);
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WINAPI DeleteFileA(LPCSTR name);
DWORD WINAPI GetLastError(void);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done,
                     LPOVERLAPPED overlapped);
BOOL WINAPI RemoveDirectoryA(LPCSTR name);
BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes);
void WINAPI SetLastError(DWORD code);
LPSTR WINAPI lstrcpyA(LPSTR to, LPCSTR from);
LPSTR WINAPI lstrcpynA(LPSTR to, LPCSTR from, int size);
int WINAPI lstrlenA(LPCSTR text);

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC procedure, LPARAM parameter);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
LONG WINAPI GetWindowLongA(HWND window, int index);
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
LONG WINAPI SetWindowLongA(HWND window, int index, LONG value);
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
}
#pragma clang diagnostic pop
