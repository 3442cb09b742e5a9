// The UI driver's window-refusing hook: a system-wide hook on window creation that refuses
// every top-level window whose caption the refusing process names in its environment, so
// that the program's own call to show that dialog fails as it does when the system cannot
// create a window. Processes without the variable are not touched.
#include <windows.h>

#include <wchar.h>

#include "refuse_hook.h"

namespace {

const DWORD CAPTION_SIZE = 256;
// A window name of this first character is a resource ordinal, not a caption.
const wchar_t ORDINAL_MARK = 0xFFFF;

bool IsRefused(const CREATESTRUCTW* window) {
    wchar_t refused[CAPTION_SIZE];
    DWORD length = GetEnvironmentVariableW(REFUSE_CAPTION_VARIABLE, refused, CAPTION_SIZE);
    if (length == 0 || length >= CAPTION_SIZE || (window->style & WS_CHILD) != 0) {
        return false;
    }
    const wchar_t* caption = window->lpszName;
    if (caption == nullptr || IS_INTRESOURCE(caption) || caption[0] == ORDINAL_MARK) {
        return false;
    }
    return wcscmp(caption, refused) == 0;
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    RefuseWindowHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && IsRefused(((const CBT_CREATEWNDW*)lParam)->lpcs)) {
        return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
