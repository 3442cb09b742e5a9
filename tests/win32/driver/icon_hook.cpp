// The UI driver's icon hook: icon handles belong to their process, so the driver cannot read
// the pixels of another program's window icon itself. Loaded into the program by the hook, it
// answers the driver's query message with the fingerprint of the window's icon (WM_GETICON,
// small or big) in a global atom kept as a window property, where the driver reads it.
#include "icon_hook.h"

extern "C" __declspec(dllexport) LRESULT CALLBACK
    IconQueryHook(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* call = (const CWPSTRUCT*)lParam;
    if (code == HC_ACTION && call->message == RegisterWindowMessageW(ICON_QUERY_MESSAGE)) {
        HICON icon = (HICON)SendMessageW(call->hwnd, WM_GETICON, call->wParam, 0);
        std::wstring fingerprint = IconFingerprint(icon);
        SetPropW(call->hwnd, ICON_FINGERPRINT_PROPERTY,
                 (HANDLE)(UINT_PTR)GlobalAddAtomW(fingerprint.c_str()));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
