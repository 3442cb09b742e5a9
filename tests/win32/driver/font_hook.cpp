// The UI driver's window hook: font handles belong to their process, so the driver cannot
// read another program's fonts itself. Loaded into the program by the hook, it answers the
// driver's query message by naming the control's font face in a global atom kept as a
// window property of the control, where the driver reads it.
#include <windows.h>

#include "font_hook.h"

extern "C" __declspec(dllexport) LRESULT CALLBACK
    FontQueryHook(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* call = (const CWPSTRUCT*)lParam;
    if (code == HC_ACTION && call->message == RegisterWindowMessageW(FONT_QUERY_MESSAGE)) {
        HFONT font = (HFONT)SendMessageW(call->hwnd, WM_GETFONT, 0, 0);
        LOGFONTW description;
        const wchar_t* face = FONT_FACE_NONE;
        if (font == nullptr) {
            face = FONT_FACE_SYSTEM;
        } else if (GetObjectW(font, sizeof description, &description) != 0) {
            face = description.lfFaceName;
        }
        SetPropW(call->hwnd, FONT_FACE_PROPERTY, (HANDLE)(UINT_PTR)GlobalAddAtomW(face));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
