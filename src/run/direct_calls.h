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

// The expansion functions are declared without dllimport in the platform's header; with one
// caller each, a call through the import table is smaller than a jump of their own.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdll-attribute-on-redeclaration"
extern "C" {
__declspec(dllimport) INT WINAPI LZInit(INT source);
__declspec(dllimport) INT WINAPI LZRead(INT file, LPSTR buffer, INT count);
__declspec(dllimport) void WINAPI LZClose(INT file);
}
#pragma clang diagnostic pop
