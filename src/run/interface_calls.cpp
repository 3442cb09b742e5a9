// Binding the window, graphics and shell libraries at run time: each library's name (the
// platform adds ".dll"), then the names of its functions, each list ended by an empty name,
// fill the slots in order.
#include <windows.h>

#define INTERFACE_CALLS_TABLE
#include "interface_calls.h"

InterfaceCalls interfaceCalls;
static int interfaceCallsBound = 0;

#define INTERFACE_CALL_NAME(name) #name "\0"
#define INTERFACE_CALL_COUNT(name) +1
// clang-format off
static const char INTERFACE_CALL_NAMES[] =
    "user32\0" USER32_CALLS(INTERFACE_CALL_NAME) "\0"
    "gdi32\0" GDI32_CALLS(INTERFACE_CALL_NAME) "\0"
    "shell32\0" SHELL32_CALLS(INTERFACE_CALL_NAME) "\0";
// clang-format on
const unsigned INTERFACE_CALL_SLOTS = 0 USER32_CALLS(INTERFACE_CALL_COUNT)
    GDI32_CALLS(INTERFACE_CALL_COUNT) SHELL32_CALLS(INTERFACE_CALL_COUNT);
static_assert(sizeof(InterfaceCalls) == INTERFACE_CALL_SLOTS * sizeof(FARPROC),
              "every slot of the table is one function address");

int BindInterfaceCalls() {
    if (interfaceCallsBound) {
        return 1;
    }
    FARPROC* slot = (FARPROC*)(void*)&interfaceCalls;
    const char* name = INTERFACE_CALL_NAMES;
    while (*name != 0) {
        HMODULE library = LoadLibraryA(name);
        name += lstrlenA(name) + 1;
        for (; *name != 0; name += lstrlenA(name) + 1) {
            FARPROC routine = library != 0 ? GetProcAddress(library, name) : 0;
            if (routine == 0) {
                return 0;
            }
            *slot++ = routine;
        }
        ++name;
    }
    interfaceCallsBound = 1;
    return 1;
}

int InterfaceCallsBound() {
    return interfaceCallsBound;
}

// Each routine is one jump through its slot: the arguments stay where the caller put them,
// and the bound function returns to that caller.
#define BOUND_ROUTINE(result, convention, name, parameters)                                        \
    __attribute__((naked, noinline)) result convention Bound##name parameters {                    \
        asm volatile("jmp *%0" : : "m"(interfaceCalls.name));                                      \
    }

BOUND_ROUTINE(INT_PTR, WINAPI, DialogBoxParamA, (HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM))
BOUND_ROUTINE(BOOL, WINAPI, EndDialog, (HWND, INT_PTR))
BOUND_ROUTINE(HWND, WINAPI, GetDlgItem, (HWND, int))
BOUND_ROUTINE(LONG, WINAPI, GetWindowLongA, (HWND, int))
BOUND_ROUTINE(BOOL, WINAPI, SetDlgItemTextA, (HWND, int, LPCSTR))
BOUND_ROUTINE(BOOL, WINAPI, SetWindowTextA, (HWND, LPCSTR))
BOUND_ROUTINE(int, WINAPIV, wsprintfA, (LPSTR, LPCSTR, ...))
