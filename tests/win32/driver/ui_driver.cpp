// The UI driver of the GUI tests: starts a program, finds its windows by process and caption,
// reads and works their controls step by step, one result line per step, and ends with the
// program's whole exit code, which Wine's 8-bit exit status cannot carry.
//
// Usage: ui_driver [--cwd DIR | --short-cwd DIR] [--env NAME=VALUE]... [--timeout SECONDS]
//                  [--shown-log FILE] [--refuse CAPTION] [--fault-at CAPTION --fault FAULT]
//                  COMMAND-LINE STEP...
//
// COMMAND-LINE is started exactly as written (CreateProcessW), in DIR when given (with
// --short-cwd in DIR's short 8.3 form, as GetShortPathNameW gives it), with the driver's
// environment plus every --env setting. Every step waits for the window, control or
// state it needs, never for a fixed time, and gives up only after the time-out (default 60 s,
// long enough that only a hang reaches it on a small busy machine); the wait for the
// program's end after the last step takes twice as long.
// With --shown-log, every top-level window that the program's main thread shows, even for a
// moment, is logged as a line "CLASS|CAPTION" in FILE by a hook library beside the driver
// (shown_hook.cpp), from the program's first instruction on. With --refuse, the program cannot
// create a top-level window with that caption: a hook library beside the driver refuses it, as
// the system does when a window cannot be made, so the call that shows that dialog fails.
// With --fault-at and --fault, a hook library beside the driver (fault_hook.cpp) plants the
// fault in the program as it creates its first top-level window with that caption, before the
// window's own start-up runs: "delete:PATH" deletes the file, "nothread:CODE" makes the
// program's own next CreateThread fail with the system error CODE, "nomalloc" makes the
// shell's SHGetMalloc fail with E_FAIL.
//
// A step is one argument, VERB or VERB:ARGUMENT; where a verb takes two arguments the first
// ends at the next colon, so texts and captions may hold colons. ID is a control id, decimal
// or 0x hexadecimal (-1 is 0xFFFF, the id of a control without one). Most steps work on the
// current window, which the wait steps choose. When the current window has gone, a step that
// needs it looks again the way its wait did, until a window matches: a dialog that ends and
// is followed by another of the same caption (the next replace question) replaces it. A
// step on a control waits until the current window has that control.
//
// Waits:
//   wait:CAPTION        wait for an enabled, visible top-level window of the program with
//                       this caption; it becomes the current window. Result: its class.
//   waitnew:CAPTION     the same, but another window than the current one (a message box
//                       with the caption of the dialog that owns it).
//   waitchild:TEXT      wait for an enabled, visible top-level window of the program with a
//                       visible child window whose text is TEXT; it becomes the current
//                       window. Result: its caption.
//   closed              wait until the current window no longer exists (done at once when
//                       it has already gone).
//   gone:CAPTION        wait until no visible top-level window of the program has the caption.
//   ended               wait until the program has ended.
//   waitfor:READING=RESULT
//                       repeat the reading step READING (below) until its result is RESULT,
//                       written as the result line shows it. Result: that result. Presses
//                       and keys are posted, so a reading that follows one waits this way.
// Readings:
//   windows             the captions of the program's visible top-level windows, joined by
//                       " | ", in the order the system lists them.
//   children            "ID CLASS \"TEXT\"" of each descendant of the current window, joined
//                       by " | " (for finding one's way in a window).
//   caption             the current window's caption.
//   rect                the current window's screen rectangle: "LEFT TOP RIGHT BOTTOM".
//   screen              the size of the primary screen: "WIDTH HEIGHT" (the client area of
//                       the desktop window).
//   text:ID             the text of control ID (WM_GETTEXT).
//   state:ID            "enabled=0|1 visible=0|1" of control ID.
//   focus               the id of the control with the keyboard focus on the current
//                       window's thread, or "none".
//   font:ID             the face name of the font of control ID (WM_GETFONT and GetObject,
//                       done inside the program by the hook library beside the driver).
//   icon                1 when the current window shows an icon (a visible icon control that
//                       holds an icon), else 0.
//   windowicon:small|big
//                       the fingerprint ("WIDTHxHEIGHT HASH" of its pixels) of the current
//                       window's own icon (WM_GETICON, read inside the program by the hook
//                       library beside the driver), or "none".
//   ownericon:small|big the same for the window that owns the current one (the progress
//                       dialog behind a replace question, disabled while it waits).
//   iconfile:SIDE:PATH  the fingerprint of the icon that the icon file PATH gives at SIDE
//                       pixels square (LoadImage); needs no window.
//   appeared            every top-level window of any process that has become visible since
//                       the program was started, once each in the order first seen, as
//                       "program CAPTION" or "other CAPTION" (its owner) joined by " | ".
//                       Windows are looked for at every step and while every wait polls, so
//                       a window that comes and goes between two looks may be missed; one
//                       that waits for a person is not.
//   systemtext:CODE     the platform's own text for the system error code (FormatMessage),
//                       which messages that report the code contain; needs no window.
// Actions (result empty):
//   press:ID            click button ID (BM_CLICK, posted). Refused with an error when the
//                       button is disabled or hidden, or the current window is disabled.
//   type:ID:TEXT        make TEXT the text of control ID (WM_SETTEXT).
//   key:enter|escape    post the key to the control with the focus, as the keyboard would;
//                       waits until the focus lies in the current window.
//   close               post WM_CLOSE to the current window (its close box).
//   pause               after its result line, wait for a line on standard input (lets the
//                       caller take a screenshot while the window is up).
//   kill                terminate the program (exit code 0xDEAD), for cleanup.
//
// Output: one line "VERB=RESULT" per step, then "exit=N" with the program's exit code as a
// signed number. Text is UTF-8 with backslash escapes for \ and control characters (\r, \n,
// \t, \xNN). A step that fails prints "error=MESSAGE", terminates the program and ends the
// driver with exit status 1; a wait that gives up names the program's windows at that moment.
// A bad command line ends the driver with 2.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fault_hook.h"
#include "font_hook.h"
#include "icon_hook.h"
#include "refuse_hook.h"
#include "shown_hook.h"

namespace {

const DWORD POLL_INTERVAL_MS = 50;
const DWORD DEFAULT_TIMEOUT_MS = 60000;
const UINT KILLED_EXIT_CODE = 0xDEAD;
const int EXIT_STEP_FAILED = 1;
const int EXIT_USAGE = 2;
const int CLASS_NAME_SIZE = 256;
const int PAUSE_LINE_SIZE = 256;
const int RECT_TEXT_SIZE = 64;
const int ID_WITHOUT_ID = 0xFFFF;
// The lParam of a key message: repeat count 1 and the scan code; a release also carries the
// previous-state and transition bits.
const LPARAM KEY_REPEAT_ONE = 1;
const int KEY_SCAN_SHIFT = 16;
const LPARAM KEY_RELEASE_BITS = (LPARAM)0xC0000000u;

// A top-level window that became visible after the program was started, as first seen.
struct AppearedWindow {
    HWND window;
    bool ownedByProgram;
    std::wstring caption;
};

// How the current window was found, so that a step can find its successor the same way.
enum LookupKind { LOOKUP_NONE, LOOKUP_CAPTION, LOOKUP_CHILD_TEXT };

struct WindowLookup {
    LookupKind kind;
    // The caption, or the text of a child window.
    std::wstring text;
    // A window that does not count (waitnew: the window current before it).
    HWND excluded;
};

struct Driver {
    PROCESS_INFORMATION process;
    DWORD timeoutMs;
    HWND current;
    WindowLookup lookup;
    // The visible top-level windows of every process from before the program's start.
    std::vector<HWND> before;
    std::vector<AppearedWindow> appeared;
    const wchar_t* shownLog;
    HHOOK shownHook;
};

// --- text -------------------------------------------------------------------------------

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr,
                                   nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], size, nullptr,
                        nullptr);
    return out;
}

// Backslash escapes keep every result on one line.
std::string Escaped(const std::wstring& text) {
    std::string out;
    for (unsigned char c : Utf8(text)) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out += (char)c;
        }
    }
    return out;
}

void PrintLine(const std::string& key, const std::string& value) {
    printf("%s=%s\n", key.c_str(), value.c_str());
    fflush(stdout);
}

std::wstring BeforeColon(const std::wstring& text) {
    size_t colon = text.find(L':');
    return colon == std::wstring::npos ? text : text.substr(0, colon);
}

std::wstring AfterColon(const std::wstring& text) {
    size_t colon = text.find(L':');
    return colon == std::wstring::npos ? std::wstring() : text.substr(colon + 1);
}

// --- failure ----------------------------------------------------------------------------

[[noreturn]] void Fail(Driver& driver, const std::string& message) {
    PrintLine("error", message);
    if (driver.process.hProcess != nullptr) {
        TerminateProcess(driver.process.hProcess, KILLED_EXIT_CODE);
        WaitForSingleObject(driver.process.hProcess, driver.timeoutMs);
    }
    exit(EXIT_STEP_FAILED);
}

[[noreturn]] void Usage(const char* message) {
    fprintf(stderr, "ui_driver: %s\n", message);
    fprintf(stderr, "usage: ui_driver [--cwd DIR | --short-cwd DIR] [--env NAME=VALUE]... "
                    "[--timeout SECONDS] [--shown-log FILE] [--refuse CAPTION] "
                    "[--fault-at CAPTION --fault FAULT] COMMAND-LINE STEP...\n");
    exit(EXIT_USAGE);
}

// --- windows of the program -------------------------------------------------------------

std::wstring WindowCaption(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::wstring text(length + 1, L'\0');
    int copied = GetWindowTextW(window, &text[0], length + 1);
    text.resize(copied);
    return text;
}

std::wstring WindowClass(HWND window) {
    wchar_t name[CLASS_NAME_SIZE] = {0};
    GetClassNameW(window, name, CLASS_NAME_SIZE);
    return name;
}

struct WindowList {
    DWORD processId;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectProcessWindow(HWND window, LPARAM data) {
    WindowList* list = (WindowList*)data;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == list->processId && IsWindowVisible(window)) {
        list->windows.push_back(window);
    }
    return TRUE;
}

// The program's visible top-level windows.
std::vector<HWND> ProgramWindows(const Driver& driver) {
    WindowList list = {driver.process.dwProcessId, {}};
    EnumWindows(CollectProcessWindow, (LPARAM)&list);
    return list.windows;
}

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM data) {
    if (IsWindowVisible(window)) {
        ((std::vector<HWND>*)data)->push_back(window);
    }
    return TRUE;
}

// The visible top-level windows of every process.
std::vector<HWND> AllVisibleWindows() {
    std::vector<HWND> windows;
    EnumWindows(CollectVisibleWindow, (LPARAM)&windows);
    return windows;
}

bool Contains(const std::vector<HWND>& windows, HWND window) {
    for (HWND known : windows) {
        if (known == window) {
            return true;
        }
    }
    return false;
}

// Adds every visible top-level window not seen before to the appeared windows.
void WatchWindows(Driver& driver) {
    for (HWND window : AllVisibleWindows()) {
        if (Contains(driver.before, window)) {
            continue;
        }
        bool seen = false;
        for (const AppearedWindow& appeared : driver.appeared) {
            seen = seen || appeared.window == window;
        }
        if (!seen) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            driver.appeared.push_back(
                {window, owner == driver.process.dwProcessId, WindowCaption(window)});
        }
    }
}

std::wstring JoinedAppeared(const Driver& driver) {
    std::wstring joined;
    for (const AppearedWindow& appeared : driver.appeared) {
        if (!joined.empty()) {
            joined += L" | ";
        }
        joined += (appeared.ownedByProgram ? L"program " : L"other ") + appeared.caption;
    }
    return joined;
}

std::wstring JoinedCaptions(const Driver& driver) {
    std::wstring joined;
    for (HWND window : ProgramWindows(driver)) {
        if (!joined.empty()) {
            joined += L" | ";
        }
        joined += WindowCaption(window);
    }
    return joined;
}

std::string WindowsForMessage(const Driver& driver) {
    return " (the program's windows: [" + Escaped(JoinedCaptions(driver)) + "])";
}

struct ChildSearch {
    int id;
    const std::wstring* text;
    HWND found;
};

BOOL CALLBACK FindChildById(HWND child, LPARAM data) {
    ChildSearch* search = (ChildSearch*)data;
    if (GetDlgCtrlID(child) == search->id) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindChildByText(HWND child, LPARAM data) {
    ChildSearch* search = (ChildSearch*)data;
    if (IsWindowVisible(child) && WindowCaption(child) == *search->text) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

// The first descendant of the window with this id, or null.
HWND ChildWithId(HWND window, int id) {
    ChildSearch search = {id, nullptr, nullptr};
    EnumChildWindows(window, FindChildById, (LPARAM)&search);
    return search.found;
}

bool HasChildWithText(HWND window, const std::wstring& text) {
    ChildSearch search = {0, &text, nullptr};
    EnumChildWindows(window, FindChildByText, (LPARAM)&search);
    return search.found != nullptr;
}

// "ID CLASS \"TEXT\"" of every descendant, joined by " | ".
BOOL CALLBACK DescribeChild(HWND child, LPARAM data) {
    std::wstring* list = (std::wstring*)data;
    if (!list->empty()) {
        *list += L" | ";
    }
    *list += std::to_wstring(GetDlgCtrlID(child)) + L" " + WindowClass(child) + L" \"" +
             WindowCaption(child) + L"\"" + (IsWindowVisible(child) ? L"" : L" hidden");
    return TRUE;
}

// --- waiting ----------------------------------------------------------------------------

bool ProgramEnded(const Driver& driver, DWORD* exitCode) {
    if (WaitForSingleObject(driver.process.hProcess, 0) != WAIT_OBJECT_0) {
        return false;
    }
    GetExitCodeProcess(driver.process.hProcess, exitCode);
    return true;
}

// What a wait looks for: true once met. The context is the wait's own record.
typedef bool (*WaitCondition)(Driver& driver, void* context);

// Polls the condition until it is met; fails on time-out, and when the program ends first
// unless its end is what the wait may lead to. The detail, if any, is added to a failure.
void WaitFor(Driver& driver, WaitCondition condition, void* context, const std::string& what,
             bool programMayEnd, const std::string* detail = nullptr) {
    DWORD start = GetTickCount();
    for (;;) {
        WatchWindows(driver);
        if (condition(driver, context)) {
            return;
        }
        std::string seen = detail ? " (last seen \"" + *detail + "\")" : std::string();
        DWORD exitCode = 0;
        if (!programMayEnd && ProgramEnded(driver, &exitCode)) {
            Fail(driver, "the program ended with exit code " + std::to_string((long)exitCode) +
                             " while waiting for " + what + seen);
        }
        if (GetTickCount() - start > driver.timeoutMs) {
            Fail(driver, "timed out after " + std::to_string(driver.timeoutMs / 1000) +
                             " s waiting for " + what + seen + WindowsForMessage(driver));
        }
        Sleep(POLL_INTERVAL_MS);
    }
}

bool Usable(HWND window) {
    return IsWindowEnabled(window) && IsWindowVisible(window);
}

bool MatchesLookup(HWND window, const WindowLookup& lookup) {
    if (window == lookup.excluded || !Usable(window)) {
        return false;
    }
    return lookup.kind == LOOKUP_CAPTION ? WindowCaption(window) == lookup.text
                                         : HasChildWithText(window, lookup.text);
}

// Makes the program's first window that the lookup matches the current one.
bool WindowFound(Driver& driver, void* context) {
    const WindowLookup* lookup = (const WindowLookup*)context;
    for (HWND window : ProgramWindows(driver)) {
        if (MatchesLookup(window, *lookup)) {
            driver.current = window;
            return true;
        }
    }
    return false;
}

std::string LookupDescription(const WindowLookup& lookup) {
    return lookup.kind == LOOKUP_CAPTION ? "a window \"" + Escaped(lookup.text) + "\""
                                         : "a window showing \"" + Escaped(lookup.text) + "\"";
}

// The wait steps: the window found becomes the current one, and its lookup is kept for
// finding a window that replaces it.
void WaitForWindow(Driver& driver, LookupKind kind, const std::wstring& text,
                   bool otherThanCurrent) {
    WindowLookup lookup = {kind, text, otherThanCurrent ? driver.current : nullptr};
    WaitFor(driver, WindowFound, &lookup, LookupDescription(lookup), false);
    driver.lookup = lookup;
}

bool ProgramHasEnded(Driver& driver, void*) {
    DWORD exitCode = 0;
    return ProgramEnded(driver, &exitCode);
}

bool CurrentWindowClosed(Driver& driver, void*) {
    return !IsWindow(driver.current);
}

bool NoWindowWithCaption(Driver& driver, void* context) {
    const std::wstring* caption = (const std::wstring*)context;
    for (HWND window : ProgramWindows(driver)) {
        if (WindowCaption(window) == *caption) {
            return false;
        }
    }
    return true;
}

// --- controls ---------------------------------------------------------------------------

void RequireLookup(Driver& driver) {
    if (driver.lookup.kind == LOOKUP_NONE) {
        Fail(driver, "no current window (wait for one first)" + WindowsForMessage(driver));
    }
}

// The current window; when it has gone, the window that replaces it, found the way the
// gone one was (a dialog may end and give way to the next of its kind).
HWND CurrentWindow(Driver& driver) {
    RequireLookup(driver);
    if (!IsWindow(driver.current)) {
        WindowLookup lookup = driver.lookup;
        WaitFor(driver, WindowFound, &lookup,
                LookupDescription(lookup) + " in place of the one that has gone", false);
    }
    return driver.current;
}

int ParseId(Driver& driver, const std::wstring& text) {
    wchar_t* end = nullptr;
    long value = wcstol(text.c_str(), &end, 0);
    if (text.empty() || *end != 0) {
        Fail(driver, "not a control id: " + Escaped(text));
    }
    return value == -1 ? ID_WITHOUT_ID : (int)value;
}

struct ControlWait {
    int id;
    HWND found;
};

// The control in the current window, or in the window that replaces a gone one.
bool ControlPresent(Driver& driver, void* context) {
    ControlWait* wait = (ControlWait*)context;
    WindowLookup lookup = driver.lookup;
    if (!IsWindow(driver.current) && !WindowFound(driver, &lookup)) {
        return false;
    }
    wait->found = ChildWithId(driver.current, wait->id);
    return wait->found != nullptr;
}

HWND Control(Driver& driver, const std::wstring& idText) {
    int id = ParseId(driver, idText);
    HWND window = CurrentWindow(driver);
    ControlWait wait = {id, nullptr};
    WaitFor(driver, ControlPresent, &wait,
            "control " + std::to_string(id) + " in the window \"" + Escaped(WindowCaption(window)) +
                "\"",
            false);
    return wait.found;
}

// Sends a message that carries no pointer; fails when the program does not answer within the
// time-out (a busy program is waited for: the answer is the state the step needs).
DWORD_PTR Ask(Driver& driver, HWND window, UINT message, const char* name) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, 0, 0, SMTO_NORMAL, driver.timeoutMs, &result)) {
        Fail(driver, std::string("the program did not answer ") + name);
    }
    return result;
}

// The control's text through the message, since an edit control keeps its own.
std::wstring ControlText(Driver& driver, HWND control) {
    DWORD_PTR length = Ask(driver, control, WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH");
    std::vector<wchar_t> buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(), (LPARAM)buffer.data(), SMTO_NORMAL,
                             driver.timeoutMs, &copied)) {
        Fail(driver, "the program did not answer WM_GETTEXT");
    }
    return std::wstring(buffer.data(), copied);
}

// The full path of a library that lies beside the driver.
std::wstring LibraryBesideDriver(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring library = path;
    return library.substr(0, library.find_last_of(L'\\') + 1) + name;
}

// Font handles belong to their process: the hook library, loaded into the program, reads the
// control's font there and leaves the face name in a global atom (font_hook.cpp).
std::wstring FontFace(Driver& driver, HWND control) {
    std::wstring library = LibraryBesideDriver(FONT_HOOK_LIBRARY);
    HMODULE module = LoadLibraryW(library.c_str());
    HOOKPROC entry = module ? (HOOKPROC)(void*)GetProcAddress(module, FONT_HOOK_ENTRY) : nullptr;
    if (entry == nullptr) {
        Fail(driver, "cannot load the hook library " + Escaped(library));
    }
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, entry, module,
                                   GetWindowThreadProcessId(control, nullptr));
    if (hook == nullptr) {
        Fail(driver, "cannot hook the program: system error " + std::to_string(GetLastError()));
    }
    Ask(driver, control, RegisterWindowMessageW(FONT_QUERY_MESSAGE), "the font query");
    UnhookWindowsHookEx(hook);
    ATOM atom = (ATOM)(UINT_PTR)GetPropW(control, FONT_FACE_PROPERTY);
    wchar_t face[LF_FACESIZE + 1] = {0};
    if (atom == 0 || GlobalGetAtomNameW(atom, face, LF_FACESIZE + 1) == 0) {
        Fail(driver, "the hook gave no font face for the control");
    }
    GlobalDeleteAtom(atom);
    return face;
}

// The window icon's fingerprint, taken inside the program by the icon hook (icon_hook.cpp).
std::wstring WindowIcon(Driver& driver, HWND window, const std::wstring& size) {
    WPARAM which = ICON_SMALL;
    if (size == L"big") {
        which = ICON_BIG;
    } else if (size != L"small") {
        Fail(driver, "windowicon takes small or big: " + Escaped(size));
    }
    std::wstring library = LibraryBesideDriver(ICON_HOOK_LIBRARY);
    HMODULE module = LoadLibraryW(library.c_str());
    HOOKPROC entry = module ? (HOOKPROC)(void*)GetProcAddress(module, ICON_HOOK_ENTRY) : nullptr;
    if (entry == nullptr) {
        Fail(driver, "cannot load the hook library " + Escaped(library));
    }
    HHOOK hook =
        SetWindowsHookExW(WH_CALLWNDPROC, entry, module, GetWindowThreadProcessId(window, nullptr));
    if (hook == nullptr) {
        Fail(driver, "cannot hook the program: system error " + std::to_string(GetLastError()));
    }
    DWORD_PTR result = 0;
    BOOL answered = SendMessageTimeoutW(window, RegisterWindowMessageW(ICON_QUERY_MESSAGE), which,
                                        0, SMTO_NORMAL, driver.timeoutMs, &result);
    UnhookWindowsHookEx(hook);
    if (!answered) {
        Fail(driver, "the program did not answer the icon query");
    }
    ATOM atom = (ATOM)(UINT_PTR)RemovePropW(window, ICON_FINGERPRINT_PROPERTY);
    wchar_t fingerprint[FINGERPRINT_TEXT_SIZE] = {0};
    if (atom == 0 || GlobalGetAtomNameW(atom, fingerprint, FINGERPRINT_TEXT_SIZE) == 0) {
        Fail(driver, "the hook gave no icon fingerprint for the window");
    }
    GlobalDeleteAtom(atom);
    return fingerprint;
}

std::wstring FileIcon(Driver& driver, const std::wstring& argument) {
    int side = _wtoi(BeforeColon(argument).c_str());
    std::wstring path = AfterColon(argument);
    if (side <= 0 || path.empty()) {
        Fail(driver, "iconfile takes SIDE:PATH: " + Escaped(argument));
    }
    HICON icon = (HICON)LoadImageW(nullptr, path.c_str(), IMAGE_ICON, side, side, LR_LOADFROMFILE);
    if (icon == nullptr) {
        Fail(driver, "cannot load the icon file " + Escaped(path) + ": system error " +
                         std::to_string(GetLastError()));
    }
    std::wstring fingerprint = IconFingerprint(icon);
    DestroyIcon(icon);
    return fingerprint;
}

struct IconSearch {
    Driver* driver;
    bool shown;
};

BOOL CALLBACK FindShownIcon(HWND child, LPARAM data) {
    IconSearch* search = (IconSearch*)data;
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (WindowClass(child) != L"Static" || (style & SS_TYPEMASK) != SS_ICON ||
        !IsWindowVisible(child)) {
        return TRUE;
    }
    RECT box;
    GetWindowRect(child, &box);
    if (box.right > box.left && box.bottom > box.top &&
        Ask(*search->driver, child, STM_GETICON, "STM_GETICON") != 0) {
        search->shown = true;
        return FALSE;
    }
    return TRUE;
}

HWND FocusedWindow(HWND window) {
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

std::wstring SystemText(Driver& driver, const std::wstring& codeText) {
    wchar_t* end = nullptr;
    DWORD code = wcstoul(codeText.c_str(), &end, 0);
    if (codeText.empty() || *end != 0) {
        Fail(driver, "not an error code: " + Escaped(codeText));
    }
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPWSTR)&text, 0, nullptr);
    std::wstring result = length != 0 && text != nullptr ? std::wstring(text, length) : L"";
    LocalFree(text);
    return result;
}

// --- steps ------------------------------------------------------------------------------

// The result of a reading step; false when the verb names none.
bool ReadValue(Driver& driver, const std::wstring& verb, const std::wstring& argument,
               std::string* value) {
    if (verb == L"windows") {
        *value = Escaped(JoinedCaptions(driver));
    } else if (verb == L"children") {
        std::wstring list;
        EnumChildWindows(CurrentWindow(driver), DescribeChild, (LPARAM)&list);
        *value = Escaped(list);
    } else if (verb == L"caption") {
        *value = Escaped(WindowCaption(CurrentWindow(driver)));
    } else if (verb == L"rect") {
        RECT box;
        GetWindowRect(CurrentWindow(driver), &box);
        char text[RECT_TEXT_SIZE];
        snprintf(text, sizeof text, "%ld %ld %ld %ld", box.left, box.top, box.right, box.bottom);
        *value = text;
    } else if (verb == L"screen") {
        RECT box;
        GetClientRect(GetDesktopWindow(), &box);
        char text[RECT_TEXT_SIZE];
        snprintf(text, sizeof text, "%ld %ld", box.right, box.bottom);
        *value = text;
    } else if (verb == L"text") {
        *value = Escaped(ControlText(driver, Control(driver, argument)));
    } else if (verb == L"state") {
        HWND control = Control(driver, argument);
        *value = std::string("enabled=") + (IsWindowEnabled(control) ? "1" : "0") +
                 " visible=" + (IsWindowVisible(control) ? "1" : "0");
    } else if (verb == L"focus") {
        HWND focused = FocusedWindow(CurrentWindow(driver));
        *value = focused == nullptr ? "none" : std::to_string(GetDlgCtrlID(focused));
    } else if (verb == L"font") {
        *value = Escaped(FontFace(driver, Control(driver, argument)));
    } else if (verb == L"appeared") {
        WatchWindows(driver);
        *value = Escaped(JoinedAppeared(driver));
    } else if (verb == L"systemtext") {
        *value = Escaped(SystemText(driver, argument));
    } else if (verb == L"icon") {
        IconSearch search = {&driver, false};
        EnumChildWindows(CurrentWindow(driver), FindShownIcon, (LPARAM)&search);
        *value = search.shown ? "1" : "0";
    } else if (verb == L"windowicon") {
        *value = Escaped(WindowIcon(driver, CurrentWindow(driver), argument));
    } else if (verb == L"ownericon") {
        HWND owner = GetWindow(CurrentWindow(driver), GW_OWNER);
        if (owner == nullptr) {
            Fail(driver, "the current window has no owner");
        }
        *value = Escaped(WindowIcon(driver, owner, argument));
    } else if (verb == L"iconfile") {
        *value = Escaped(FileIcon(driver, argument));
    } else {
        return false;
    }
    return true;
}

struct ReadingWait {
    std::wstring verb;
    std::wstring argument;
    std::string expected;
    std::string lastSeen;
};

bool ReadingShows(Driver& driver, void* context) {
    ReadingWait* wait = (ReadingWait*)context;
    ReadValue(driver, wait->verb, wait->argument, &wait->lastSeen);
    return wait->lastSeen == wait->expected;
}

// waitfor:READING=RESULT; the reading's own arguments hold no "=".
std::string WaitForReading(Driver& driver, const std::wstring& argument) {
    size_t equals = argument.find(L'=');
    if (equals == std::wstring::npos) {
        Fail(driver, "waitfor takes READING=RESULT: " + Escaped(argument));
    }
    std::wstring reading = argument.substr(0, equals);
    ReadingWait wait = {BeforeColon(reading), AfterColon(reading),
                        Utf8(argument.substr(equals + 1)), std::string()};
    std::string probe;
    if (!ReadValue(driver, wait.verb, wait.argument, &probe)) {
        Fail(driver, "not a reading step: " + Escaped(reading));
    }
    WaitFor(driver, ReadingShows, &wait, Escaped(reading) + " to give \"" + wait.expected + "\"",
            false, &wait.lastSeen);
    return wait.lastSeen;
}

// A key goes where the keyboard focus is, which a dialog sets as it comes up.
bool FocusInCurrentWindow(Driver& driver, void*) {
    HWND focused = FocusedWindow(driver.current);
    return focused != nullptr && (focused == driver.current || IsChild(driver.current, focused));
}

void PostKey(Driver& driver, const std::wstring& name) {
    WPARAM key = 0;
    if (name == L"enter") {
        key = VK_RETURN;
    } else if (name == L"escape") {
        key = VK_ESCAPE;
    } else {
        Fail(driver, "unknown key: " + Escaped(name));
    }
    CurrentWindow(driver);
    WaitFor(driver, FocusInCurrentWindow, nullptr,
            "the focus in the window \"" + Escaped(WindowCaption(driver.current)) + "\"", false);
    HWND target = FocusedWindow(driver.current);
    LPARAM scan = (LPARAM)MapVirtualKeyW((UINT)key, MAPVK_VK_TO_VSC) << KEY_SCAN_SHIFT;
    PostMessageW(target, WM_KEYDOWN, key, KEY_REPEAT_ONE | scan);
    PostMessageW(target, WM_KEYUP, key, KEY_REPEAT_ONE | scan | KEY_RELEASE_BITS);
}

// A user cannot click a button that is disabled or hidden, nor one in a disabled window.
void Press(Driver& driver, const std::wstring& idText) {
    HWND button = Control(driver, idText);
    HWND window = driver.current;
    std::string refused = "refused to press " + Escaped(idText) + ": ";
    if (!IsWindowEnabled(window)) {
        Fail(driver, refused + "the window \"" + Escaped(WindowCaption(window)) + "\" is disabled");
    }
    if (!IsWindowEnabled(button)) {
        Fail(driver, refused + "the button is disabled");
    }
    if (!IsWindowVisible(button)) {
        Fail(driver, refused + "the button is hidden");
    }
    PostMessageW(button, BM_CLICK, 0, 0);
}

void TypeText(Driver& driver, const std::wstring& argument) {
    HWND control = Control(driver, BeforeColon(argument));
    std::wstring text = AfterColon(argument);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_NORMAL,
                             driver.timeoutMs, &result)) {
        Fail(driver, "the program did not answer WM_SETTEXT");
    }
}

// A line, or the end of the input, ends the pause.
void PauseForInput() {
    char line[PAUSE_LINE_SIZE];
    fgets(line, sizeof line, stdin);
}

// Performs one step and returns its result, already escaped.
std::string PerformStep(Driver& driver, const std::wstring& verb, const std::wstring& argument) {
    std::string value;
    if (ReadValue(driver, verb, argument, &value)) {
        return value;
    }
    if (verb == L"wait" || verb == L"waitnew") {
        WaitForWindow(driver, LOOKUP_CAPTION, argument, verb == L"waitnew");
        return Escaped(WindowClass(driver.current));
    }
    if (verb == L"waitchild") {
        WaitForWindow(driver, LOOKUP_CHILD_TEXT, argument, false);
        return Escaped(WindowCaption(driver.current));
    }
    if (verb == L"closed") {
        // A window answered by a posted press may be gone before this step begins.
        RequireLookup(driver);
        WaitFor(driver, CurrentWindowClosed, nullptr, "the current window to close", true);
        return value;
    }
    if (verb == L"gone") {
        std::wstring caption = argument;
        WaitFor(driver, NoWindowWithCaption, &caption,
                "the window \"" + Escaped(argument) + "\" to go", true);
        return value;
    }
    if (verb == L"ended") {
        WaitFor(driver, ProgramHasEnded, nullptr, "the program to end", true);
        return value;
    }
    if (verb == L"waitfor") {
        return WaitForReading(driver, argument);
    }
    if (verb == L"press") {
        Press(driver, argument);
    } else if (verb == L"type") {
        TypeText(driver, argument);
    } else if (verb == L"key") {
        PostKey(driver, argument);
    } else if (verb == L"close") {
        PostMessageW(CurrentWindow(driver), WM_CLOSE, 0, 0);
    } else if (verb == L"kill") {
        TerminateProcess(driver.process.hProcess, KILLED_EXIT_CODE);
    } else if (verb != L"pause") {
        Fail(driver, "unknown step: " + Escaped(verb));
    }
    return value;
}

// The program is still suspended, so the hook sees its very first window.
void HookShownWindows(Driver& driver) {
    std::wstring library = LibraryBesideDriver(SHOWN_HOOK_LIBRARY);
    HMODULE module = LoadLibraryW(library.c_str());
    HOOKPROC entry = module ? (HOOKPROC)(void*)GetProcAddress(module, SHOWN_HOOK_ENTRY) : nullptr;
    if (entry == nullptr) {
        Fail(driver, "cannot load the hook library " + Escaped(library));
    }
    driver.shownHook = SetWindowsHookExW(WH_CALLWNDPROC, entry, module, driver.process.dwThreadId);
    if (driver.shownHook == nullptr) {
        Fail(driver, "cannot hook the program: system error " + std::to_string(GetLastError()));
    }
}

void StartProgram(Driver& driver, const std::wstring& commandLine, const wchar_t* directory) {
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    DWORD flags = driver.shownLog != nullptr ? CREATE_SUSPENDED : 0;
    if (driver.shownLog != nullptr) {
        // The program inherits the log's name and the hook reads it there.
        SetEnvironmentVariableW(SHOWN_LOG_VARIABLE, driver.shownLog);
    }
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, directory,
                        &startup, &driver.process)) {
        PrintLine("error",
                  "cannot start the program: system error " + std::to_string(GetLastError()));
        exit(EXIT_STEP_FAILED);
    }
    if (driver.shownLog != nullptr) {
        HookShownWindows(driver);
        ResumeThread(driver.process.hThread);
    }
}

// A system-wide hook on window creation: the program's threads, the extraction worker among
// them, are not known before they run. The hook stays until the driver ends.
void HookWindowCreation(const wchar_t* libraryName, const char* entryName) {
    std::wstring library = LibraryBesideDriver(libraryName);
    HMODULE module = LoadLibraryW(library.c_str());
    HOOKPROC entry = module ? (HOOKPROC)(void*)GetProcAddress(module, entryName) : nullptr;
    if (entry == nullptr || SetWindowsHookExW(WH_CBT, entry, module, 0) == nullptr) {
        fprintf(stderr, "ui_driver: cannot set the hook of %s\n", Utf8(library).c_str());
        exit(EXIT_USAGE);
    }
}

// The short form of a directory, in a buffer that lives as long as the driver.
const wchar_t* ShortForm(const wchar_t* directory) {
    static std::vector<wchar_t> shortForm;
    DWORD size = GetShortPathNameW(directory, nullptr, 0);
    shortForm.assign(size + 1, L'\0');
    if (size == 0 || GetShortPathNameW(directory, shortForm.data(), size + 1) == 0) {
        Usage("--short-cwd names a directory without a short form");
    }
    return shortForm.data();
}

// Reads the options; returns the index of the command line among the arguments.
int ReadOptions(Driver& driver, wchar_t** arguments, int count, const wchar_t** directory) {
    int next = 1;
    for (; next < count && wcsncmp(arguments[next], L"--", 2) == 0; next += 2) {
        std::wstring option = arguments[next];
        if (next + 1 >= count) {
            Usage("an option lacks its value");
        }
        const wchar_t* value = arguments[next + 1];
        if (option == L"--cwd") {
            *directory = value;
        } else if (option == L"--short-cwd") {
            *directory = ShortForm(value);
        } else if (option == L"--env") {
            std::wstring setting = value;
            size_t equals = setting.find(L'=');
            if (equals == std::wstring::npos || equals == 0) {
                Usage("--env takes NAME=VALUE");
            }
            SetEnvironmentVariableW(setting.substr(0, equals).c_str(),
                                    setting.substr(equals + 1).c_str());
        } else if (option == L"--refuse") {
            SetEnvironmentVariableW(REFUSE_CAPTION_VARIABLE, value);
            HookWindowCreation(REFUSE_HOOK_LIBRARY, REFUSE_HOOK_ENTRY);
        } else if (option == L"--fault-at") {
            SetEnvironmentVariableW(FAULT_CAPTION_VARIABLE, value);
        } else if (option == L"--fault") {
            SetEnvironmentVariableW(FAULT_VARIABLE, value);
            HookWindowCreation(FAULT_HOOK_LIBRARY, FAULT_HOOK_ENTRY);
        } else if (option == L"--timeout") {
            driver.timeoutMs = (DWORD)_wtoi(value) * 1000;
        } else if (option == L"--shown-log") {
            driver.shownLog = value;
        } else {
            Usage("unknown option");
        }
    }
    if (next >= count) {
        Usage("no command line");
    }
    return next;
}

} // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // Value-initialised: the handles and counts zero, the window lists empty.
    Driver driver = {};
    driver.timeoutMs = DEFAULT_TIMEOUT_MS;
    const wchar_t* directory = nullptr;
    int next = ReadOptions(driver, arguments, count, &directory);
    driver.before = AllVisibleWindows();
    StartProgram(driver, arguments[next], directory);
    for (++next; next < count; ++next) {
        WatchWindows(driver);
        std::wstring step = arguments[next];
        std::wstring verb = BeforeColon(step);
        PrintLine(Utf8(verb), PerformStep(driver, verb, AfterColon(step)));
        if (verb == L"pause") {
            PauseForInput();
        }
    }
    driver.timeoutMs *= 2;
    if (WaitForSingleObject(driver.process.hProcess, driver.timeoutMs) != WAIT_OBJECT_0) {
        Fail(driver, "the program was still running " + std::to_string(driver.timeoutMs / 1000) +
                         " s after the last step" + WindowsForMessage(driver));
    }
    if (driver.shownHook != nullptr) {
        UnhookWindowsHookEx(driver.shownHook);
    }
    DWORD code = 0;
    GetExitCodeProcess(driver.process.hProcess, &code);
    CloseHandle(driver.process.hThread);
    CloseHandle(driver.process.hProcess);
    printf("exit=%ld\n", (long)(LONG)code);
    fflush(stdout);
    return 0;
}
