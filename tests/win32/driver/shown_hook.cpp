// The UI driver's shown-window hook: loaded into the program for its main thread, it appends
// one line "CLASS|CAPTION" to the log file named by UI_DRIVER_SHOWN_LOG whenever a top-level
// window of that thread becomes visible, however briefly, so a test can tell that a run
// showed no window at all.
#include <windows.h>

#include "shown_hook.h"

const DWORD LOG_NAME_SIZE = MAX_PATH;
const int WINDOW_TEXT_SIZE = 256;
// The class, a bar, the caption, the line end and the terminator.
const int WIDE_LINE_SIZE = 2 * WINDOW_TEXT_SIZE + 3;
// A UTF-16 unit takes at most three bytes in UTF-8.
const int LOG_LINE_SIZE = 3 * WIDE_LINE_SIZE;

static void LogShownWindow(HWND window) {
    wchar_t logName[LOG_NAME_SIZE] = {0};
    DWORD length = GetEnvironmentVariableW(SHOWN_LOG_VARIABLE, logName, LOG_NAME_SIZE);
    if (length == 0 || length >= LOG_NAME_SIZE) {
        return;
    }
    wchar_t className[WINDOW_TEXT_SIZE] = {0};
    wchar_t caption[WINDOW_TEXT_SIZE] = {0};
    GetClassNameW(window, className, WINDOW_TEXT_SIZE);
    GetWindowTextW(window, caption, WINDOW_TEXT_SIZE);
    wchar_t wide[WIDE_LINE_SIZE] = {0};
    lstrcpyW(wide, className);
    lstrcatW(wide, L"|");
    lstrcatW(wide, caption);
    lstrcatW(wide, L"\n");
    char line[LOG_LINE_SIZE] = {0};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, line, LOG_LINE_SIZE, nullptr, nullptr);
    HANDLE log = CreateFileW(logName, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    if (bytes > 1) {
        WriteFile(log, line, (DWORD)bytes - 1, &written, nullptr);
    }
    CloseHandle(log);
}

// Showing a window, by ShowWindow or by SetWindowPos, ends in WM_WINDOWPOSCHANGED with
// SWP_SHOWWINDOW.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    ShownWindowHook(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* call = (const CWPSTRUCT*)lParam;
    if (code == HC_ACTION && call->message == WM_WINDOWPOSCHANGED) {
        const WINDOWPOS* position = (const WINDOWPOS*)call->lParam;
        if ((position->flags & SWP_SHOWWINDOW) &&
            (GetWindowLongW(call->hwnd, GWL_STYLE) & WS_CHILD) == 0) {
            LogShownWindow(call->hwnd);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
