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
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done,
                     LPOVERLAPPED overlapped);
BOOL WINAPI RemoveDirectoryA(LPCSTR name);
BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes);
void WINAPI SetLastError(DWORD code);
LPSTR WINAPI lstrcpyA(LPSTR to, LPCSTR from);
int WINAPI lstrlenA(LPCSTR text);
}
#pragma clang diagnostic pop
