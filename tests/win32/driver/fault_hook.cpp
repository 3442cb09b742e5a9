// The UI driver's fault-planting hook: a system-wide hook on window creation that, in the
// process whose environment names the caption, plants one fault as the top-level window with
// that caption is being created, before the window's own start-up runs, and then forgets the
// caption, so the fault is planted once. Processes without the variables are not touched.
#include <windows.h>
#include <shlobj.h>

#include <string.h>
#include <wchar.h>

#include "fault_hook.h"

namespace {

const DWORD VARIABLE_SIZE = 1024;
// A window name of this first character is a resource ordinal, not a caption.
const wchar_t ORDINAL_MARK = 0xFFFF;
// A jump with a 32-bit displacement: its opcode byte and its length.
const unsigned char JUMP_OPCODE = 0xE9;
const DWORD JUMP_SIZE = 5;
const int DECIMAL = 10;

DWORD refusedThreadCode = 0;

HANDLE WINAPI RefusedCreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID,
                                  DWORD, LPDWORD) {
    SetLastError(refusedThreadCode);
    return nullptr;
}

HRESULT WINAPI FailingSHGetMalloc(IMalloc** allocator) {
    *allocator = nullptr;
    return E_FAIL;
}

bool Starts(const wchar_t* text, const wchar_t* prefix) {
    return wcsncmp(text, prefix, wcslen(prefix)) == 0;
}

// Points every slot of the program's import table that holds the routine at the replacement,
// so that only the program's own calls meet the fault.
void ReplaceImport(FARPROC routine, void* replacement) {
    unsigned char* base = (unsigned char*)GetModuleHandleW(nullptr);
    const IMAGE_NT_HEADERS* headers =
        (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY* imports =
        &headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (routine == nullptr || imports->VirtualAddress == 0) {
        return;
    }
    const IMAGE_IMPORT_DESCRIPTOR* library =
        (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports->VirtualAddress);
    for (; library->Name != 0; ++library) {
        IMAGE_THUNK_DATA* slot = (IMAGE_THUNK_DATA*)(base + library->FirstThunk);
        for (; slot->u1.Function != 0; ++slot) {
            if (slot->u1.Function != (ULONG_PTR)routine) {
                continue;
            }
            DWORD protection = 0;
            VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
            slot->u1.Function = (ULONG_PTR)replacement;
            VirtualProtect(slot, sizeof *slot, protection, &protection);
        }
    }
}

// Makes the routine's first instruction a jump to the replacement, for routines the program
// looks up itself instead of importing them.
void RedirectRoutine(FARPROC routine, void* replacement) {
    if (routine == nullptr) {
        return;
    }
    unsigned char* code = (unsigned char*)routine;
    DWORD protection = 0;
    VirtualProtect(code, JUMP_SIZE, PAGE_EXECUTE_READWRITE, &protection);
    code[0] = JUMP_OPCODE;
    LONG displacement = (LONG)((unsigned char*)replacement - (code + JUMP_SIZE));
    memcpy(code + 1, &displacement, sizeof displacement);
    VirtualProtect(code, JUMP_SIZE, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), code, JUMP_SIZE);
}

void PlantFault(const wchar_t* fault) {
    if (Starts(fault, FAULT_DELETE)) {
        DeleteFileW(fault + wcslen(FAULT_DELETE));
    } else if (Starts(fault, FAULT_NO_THREAD)) {
        refusedThreadCode = wcstoul(fault + wcslen(FAULT_NO_THREAD), nullptr, DECIMAL);
        ReplaceImport(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateThread"),
                      (void*)RefusedCreateThread);
    } else if (wcscmp(fault, FAULT_NO_MALLOC) == 0) {
        RedirectRoutine(GetProcAddress(GetModuleHandleW(L"shell32.dll"), "SHGetMalloc"),
                        (void*)FailingSHGetMalloc);
    }
}

bool IsFaultWindow(const CREATESTRUCTW* window) {
    wchar_t caption[VARIABLE_SIZE];
    DWORD length = GetEnvironmentVariableW(FAULT_CAPTION_VARIABLE, caption, VARIABLE_SIZE);
    if (length == 0 || length >= VARIABLE_SIZE || (window->style & WS_CHILD) != 0) {
        return false;
    }
    const wchar_t* name = window->lpszName;
    if (name == nullptr || IS_INTRESOURCE(name) || name[0] == ORDINAL_MARK) {
        return false;
    }
    return wcscmp(name, caption) == 0;
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    FaultHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && IsFaultWindow(((const CBT_CREATEWNDW*)lParam)->lpcs)) {
        SetEnvironmentVariableW(FAULT_CAPTION_VARIABLE, nullptr);
        wchar_t fault[VARIABLE_SIZE];
        DWORD length = GetEnvironmentVariableW(FAULT_VARIABLE, fault, VARIABLE_SIZE);
        if (length != 0 && length < VARIABLE_SIZE) {
            PlantFault(fault);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
