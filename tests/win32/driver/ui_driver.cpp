// The UI driver of the GUI tests: starts a program, finds its windows by process and caption,
// reads and works their controls step by step, one result line per step, and ends with the
// program's whole exit code, which Wine's 8-bit exit status cannot carry.
//
// Usage: ui_driver [--cwd DIR] [--env NAME=VALUE]... [--timeout SECONDS] COMMAND-LINE STEP...
//
// COMMAND-LINE is started exactly as written (CreateProcessW), in DIR when given, with the
// driver's environment plus every --env setting. Each wait gives up after the time-out
// (default 30 s); the wait for the program's end at the end takes twice as long.
//
// A step is one argument, VERB or VERB:ARGUMENT; for the verbs with two arguments the first
// ends at the next colon, so texts and captions may hold colons. ID is a control id, decimal
// or 0x hexadecimal (-1 is 0xFFFF, the id of a control without one). Most steps work on the
// current window, which the wait steps choose.
//
//   wait:CAPTION        wait for an enabled, visible top-level window of the program with
//                       this caption; it becomes the current window. Result: its class.
//   waitnew:CAPTION     the same, but another window than the current one (a message box that
//                       carries the caption of the dialog that owns it).
//   waitchild:TEXT      wait for an enabled, visible top-level window of the program with a
//                       visible child window whose text is TEXT; it becomes the current
//                       window. Result: its caption.
//   closed              wait until the current window no longer exists.
//   gone:CAPTION        wait until no visible top-level window of the program has the caption.
//   windows             the captions of the program's visible top-level windows, joined by
//                       " | ", in the order the system lists them.
//   caption             the current window's caption.
//   rect                the current window's screen rectangle: "LEFT TOP RIGHT BOTTOM".
//   text:ID             the text of control ID (WM_GETTEXT).
//   waittext:ID:TEXT    wait until control ID shows TEXT. Result: the text.
//   state:ID            "enabled=0|1 visible=0|1" of control ID.
//   focus               the id of the control with the keyboard focus on the current
//                       window's thread, or "none".
//   font:ID             the face name of the font of control ID (WM_GETFONT, GetObject).
//   icon                1 when the current window shows an icon (a visible icon control that
//                       holds an icon), else 0.
//   press:ID            click button ID (BM_CLICK, posted). Refused with an error when the
//                       button or the current window is disabled, or the button is hidden.
//   type:ID:TEXT        make TEXT the text of control ID (WM_SETTEXT).
//   key:enter|escape    post the key to the control with the focus, as the keyboard would.
//   close               post WM_CLOSE to the current window (its close box).
//   pause               print the result line, then wait for a line on standard input (lets
//                       the caller take a screenshot while the window is up).
//   kill                terminate the program (exit code 0x0DEAD), for cleanup.
//
// Output: one line "VERB=RESULT" per step, then "exit=N" with the program's exit code as a
// signed number. Text is UTF-8 with backslash escapes for \ and control characters (\r, \n,
// \t, \xNN). A step that fails prints "error=MESSAGE", terminates the program and ends the
// driver with exit status 1; a bad command line ends it with 2.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const DWORD POLL_INTERVAL_MS = 50;
const DWORD DEFAULT_TIMEOUT_MS = 30000;
const UINT SEND_TIMEOUT_MS = 10000;
const UINT KILLED_EXIT_CODE = 0x0DEAD;
const int EXIT_STEP_FAILED = 1;
const int EXIT_USAGE = 2;
const size_t CLASS_NAME_SIZE = 256;
const size_t PAUSE_LINE_SIZE = 256;
const LONG BUTTON_CLICK_NOTIFY = 0;

struct Driver {
    PROCESS_INFORMATION process;
    DWORD timeoutMs;
    HWND current;
};

// --- text -------------------------------------------------------------------------------

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], size, nullptr,
                        nullptr);
    return out;
}

// Backslash escapes keep every result on one line.
std::string Escaped(const std::wstring& text) {
    std::string raw = Utf8(text);
    std::string out;
    for (unsigned char c : raw) {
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
    fprintf(stderr, "usage: ui_driver [--cwd DIR] [--env NAME=VALUE]... [--timeout SECONDS] "
                    "COMMAND-LINE STEP...\n");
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

// --- waiting ----------------------------------------------------------------------------

bool ProgramEnded(const Driver& driver, DWORD* exitCode) {
    if (WaitForSingleObject(driver.process.hProcess, 0) != WAIT_OBJECT_0) {
        return false;
    }
    GetExitCodeProcess(driver.process.hProcess, exitCode);
    return true;
}

// What a wait looks for; true once found.
typedef bool (*WaitCondition)(Driver& driver, const std::wstring& argument);

void WaitFor(Driver& driver, WaitCondition condition, const std::wstring& argument,
             const std::string& what, bool programMayEnd) {
    DWORD start = GetTickCount();
    for (;;) {
        if (condition(driver, argument)) {
            return;
        }
        DWORD exitCode = 0;
        if (!programMayEnd && ProgramEnded(driver, &exitCode)) {
            Fail(driver, "the program ended with exit code " + std::to_string((long)exitCode) +
                             " while waiting for " + what);
        }
        if (GetTickCount() - start > driver.timeoutMs) {
            Fail(driver, "timed out after " + std::to_string(driver.timeoutMs / 1000) +
                             " s waiting for " + what + WindowsForMessage(driver));
        }
        Sleep(POLL_INTERVAL_MS);
    }
}

bool Usable(HWND window) {
    return IsWindowEnabled(window) && IsWindowVisible(window);
}

bool FindCaption(Driver& driver, const std::wstring& caption, bool other) {
    for (HWND window : ProgramWindows(driver)) {
        if (other && window == driver.current) {
            continue;
        }
        if (Usable(window) && WindowCaption(window) == caption) {
            driver.current = window;
            return true;
        }
    }
    return false;
}

bool WindowWithCaption(Driver& driver, const std::wstring& caption) {
    return FindCaption(driver, caption, false);
}

bool OtherWindowWithCaption(Driver& driver, const std::wstring& caption) {
    return FindCaption(driver, caption, true);
}

bool WindowWithChildText(Driver& driver, const std::wstring& text) {
    for (HWND window : ProgramWindows(driver)) {
        if (Usable(window) && HasChildWithText(window, text)) {
            driver.current = window;
            return true;
        }
    }
    return false;
}

bool CurrentWindowClosed(Driver& driver, const std::wstring&) {
    return !IsWindow(driver.current);
}

bool NoWindowWithCaption(Driver& driver, const std::wstring& caption) {
    for (HWND window : ProgramWindows(driver)) {
        if (WindowCaption(window) == caption) {
            return false;
        }
    }
    return true;
}

// --- controls ---------------------------------------------------------------------------

HWND CurrentWindow(Driver& driver) {
    if (driver.current == nullptr || !IsWindow(driver.current)) {
        Fail(driver, "no current window (wait for one first)" + WindowsForMessage(driver));
    }
    return driver.current;
}

int ParseId(Driver& driver, const std::wstring& text) {
    wchar_t* end = nullptr;
    long value = wcstol(text.c_str(), &end, 0);
    if (text.empty() || *end != 0) {
        Fail(driver, "not a control id: " + Escaped(text));
    }
    return value == -1 ? 0xFFFF : (int)value;
}

HWND Control(Driver& driver, const std::wstring& idText) {
    HWND window = CurrentWindow(driver);
    int id = ParseId(driver, idText);
    HWND control = ChildWithId(window, id);
    if (control == nullptr) {
        Fail(driver, "the window \"" + Escaped(WindowCaption(window)) + "\" has no control " +
                         std::to_string(id));
    }
    return control;
}

// The control's text through the message, since an edit control keeps its own.
bool ReadControlText(HWND control, std::wstring* text) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                             &length)) {
        return false;
    }
    std::vector<wchar_t> buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(), (LPARAM)buffer.data(),
                             SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &copied)) {
        return false;
    }
    text->assign(buffer.data(), copied);
    return true;
}

std::wstring ControlText(Driver& driver, HWND control) {
    std::wstring text;
    if (!ReadControlText(control, &text)) {
        Fail(driver, "the program did not answer WM_GETTEXT");
    }
    return text;
}

struct TextWait {
    HWND control;
    std::wstring lastSeen;
};
TextWait textWait;

bool ControlShowsText(Driver&, const std::wstring& text) {
    ReadControlText(textWait.control, &textWait.lastSeen);
    return textWait.lastSeen == text;
}

std::wstring FontFace(Driver& driver, HWND control) {
    DWORD_PTR font = 0;
    if (!SendMessageTimeoutW(control, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                             &font)) {
        Fail(driver, "the program did not answer WM_GETFONT");
    }
    if (font == 0) {
        return L"(system font)";
    }
    LOGFONTW description;
    if (GetObjectW((HFONT)font, sizeof description, &description) == 0) {
        Fail(driver, "GetObject cannot read the control's font");
    }
    return description.lfFaceName;
}

struct IconSearch {
    bool shown;
};

BOOL CALLBACK FindShownIcon(HWND child, LPARAM data) {
    IconSearch* search = (IconSearch*)data;
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (WindowClass(child) != L"Static" || (style & SS_TYPEMASK) != SS_ICON ||
        !IsWindowVisible(child)) {
        return TRUE;
    }
    DWORD_PTR icon = 0;
    RECT box;
    GetWindowRect(child, &box);
    if (SendMessageTimeoutW(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &icon) &&
        icon != 0 && box.right > box.left && box.bottom > box.top) {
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

void PostKey(Driver& driver, const std::wstring& name) {
    WPARAM key = 0;
    if (name == L"enter") {
        key = VK_RETURN;
    } else if (name == L"escape") {
        key = VK_ESCAPE;
    } else {
        Fail(driver, "unknown key: " + Escaped(name));
    }
    HWND window = CurrentWindow(driver);
    HWND target = FocusedWindow(window);
    if (target == nullptr) {
        target = window;
    }
    UINT scan = MapVirtualKeyW((UINT)key, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000);
}

void Press(Driver& driver, const std::wstring& idText) {
    HWND window = CurrentWindow(driver);
    HWND button = Control(driver, idText);
    if (!IsWindowEnabled(window)) {
        Fail(driver, "refused to press " + Escaped(idText) + ": the window \"" +
                         Escaped(WindowCaption(window)) + "\" is disabled");
    }
    if (!IsWindowEnabled(button)) {
        Fail(driver, "refused to press " + Escaped(idText) + ": the button is disabled");
    }
    if (!IsWindowVisible(button)) {
        Fail(driver, "refused to press " + Escaped(idText) + ": the button is hidden");
    }
    PostMessageW(button, BM_CLICK, BUTTON_CLICK_NOTIFY, 0);
}

void PauseForInput() {
    char line[PAUSE_LINE_SIZE];
    if (fgets(line, sizeof line, stdin) == nullptr) {
        return;
    }
}

// --- steps ------------------------------------------------------------------------------

std::wstring BeforeColon(const std::wstring& text) {
    size_t colon = text.find(L':');
    return colon == std::wstring::npos ? text : text.substr(0, colon);
}

std::wstring AfterColon(const std::wstring& text) {
    size_t colon = text.find(L':');
    return colon == std::wstring::npos ? std::wstring() : text.substr(colon + 1);
}

// Performs one step and returns its result text (already escaped).
std::string PerformStep(Driver& driver, const std::wstring& verb, const std::wstring& argument) {
    if (verb == L"wait" || verb == L"waitnew") {
        WaitFor(driver, verb == L"wait" ? WindowWithCaption : OtherWindowWithCaption, argument,
                "a window \"" + Escaped(argument) + "\"", false);
        return Escaped(WindowClass(driver.current));
    }
    if (verb == L"waitchild") {
        WaitFor(driver, WindowWithChildText, argument,
                "a window showing \"" + Escaped(argument) + "\"", false);
        return Escaped(WindowCaption(driver.current));
    }
    if (verb == L"closed") {
        CurrentWindow(driver);
        WaitFor(driver, CurrentWindowClosed, argument, "the current window to close", true);
        return std::string();
    }
    if (verb == L"gone") {
        WaitFor(driver, NoWindowWithCaption, argument,
                "the window \"" + Escaped(argument) + "\" to go", true);
        return std::string();
    }
    if (verb == L"windows") {
        return Escaped(JoinedCaptions(driver));
    }
    if (verb == L"caption") {
        return Escaped(WindowCaption(CurrentWindow(driver)));
    }
    if (verb == L"rect") {
        RECT box;
        GetWindowRect(CurrentWindow(driver), &box);
        char text[64];
        snprintf(text, sizeof text, "%ld %ld %ld %ld", box.left, box.top, box.right, box.bottom);
        return text;
    }
    if (verb == L"text") {
        return Escaped(ControlText(driver, Control(driver, argument)));
    }
    if (verb == L"waittext") {
        std::wstring expected = AfterColon(argument);
        textWait.control = Control(driver, BeforeColon(argument));
        WaitFor(driver, ControlShowsText, expected,
                "control " + Escaped(BeforeColon(argument)) + " to show \"" + Escaped(expected) +
                    "\" (last seen \"" + Escaped(textWait.lastSeen) + "\")",
                false);
        return Escaped(textWait.lastSeen);
    }
    if (verb == L"state") {
        HWND control = Control(driver, argument);
        return std::string("enabled=") + (IsWindowEnabled(control) ? "1" : "0") +
               " visible=" + (IsWindowVisible(control) ? "1" : "0");
    }
    if (verb == L"focus") {
        HWND focused = FocusedWindow(CurrentWindow(driver));
        return focused == nullptr ? "none" : std::to_string(GetDlgCtrlID(focused));
    }
    if (verb == L"font") {
        return Escaped(FontFace(driver, Control(driver, argument)));
    }
    if (verb == L"icon") {
        IconSearch search = {false};
        EnumChildWindows(CurrentWindow(driver), FindShownIcon, (LPARAM)&search);
        return search.shown ? "1" : "0";
    }
    if (verb == L"press") {
        Press(driver, argument);
        return std::string();
    }
    if (verb == L"type") {
        HWND control = Control(driver, BeforeColon(argument));
        std::wstring text = AfterColon(argument);
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_ABORTIFHUNG,
                                 SEND_TIMEOUT_MS, &result)) {
            Fail(driver, "the program did not answer WM_SETTEXT");
        }
        return std::string();
    }
    if (verb == L"key") {
        PostKey(driver, argument);
        return std::string();
    }
    if (verb == L"close") {
        PostMessageW(CurrentWindow(driver), WM_CLOSE, 0, 0);
        return std::string();
    }
    if (verb == L"kill") {
        TerminateProcess(driver.process.hProcess, KILLED_EXIT_CODE);
        return std::string();
    }
    Fail(driver, "unknown step: " + Escaped(verb));
}

void StartProgram(Driver& driver, const std::wstring& commandLine, const wchar_t* directory) {
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory,
                        &startup, &driver.process)) {
        PrintLine("error", "cannot start the program: system error " +
                               std::to_string(GetLastError()));
        exit(EXIT_STEP_FAILED);
    }
}

} // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    Driver driver;
    memset(&driver, 0, sizeof driver);
    driver.timeoutMs = DEFAULT_TIMEOUT_MS;
    const wchar_t* directory = nullptr;
    int next = 1;
    for (; next < count && wcsncmp(arguments[next], L"--", 2) == 0; ++next) {
        std::wstring option = arguments[next];
        if (next + 1 >= count) {
            Usage("an option lacks its value");
        }
        const wchar_t* value = arguments[++next];
        if (option == L"--cwd") {
            directory = value;
        } else if (option == L"--env") {
            std::wstring setting = value;
            size_t equals = setting.find(L'=');
            if (equals == std::wstring::npos || equals == 0) {
                Usage("--env takes NAME=VALUE");
            }
            SetEnvironmentVariableW(setting.substr(0, equals).c_str(),
                                    setting.substr(equals + 1).c_str());
        } else if (option == L"--timeout") {
            driver.timeoutMs = (DWORD)(_wtoi(value) * 1000);
        } else {
            Usage("unknown option");
        }
    }
    if (next >= count) {
        Usage("no command line");
    }
    StartProgram(driver, arguments[next], directory);
    for (++next; next < count; ++next) {
        std::wstring step = arguments[next];
        std::wstring verb = BeforeColon(step);
        std::string result = PerformStep(driver, verb, AfterColon(step));
        PrintLine(Utf8(verb), result);
        if (verb == L"pause") {
            PauseForInput();
        }
    }
    driver.timeoutMs *= 2;
    if (WaitForSingleObject(driver.process.hProcess, driver.timeoutMs) != WAIT_OBJECT_0) {
        Fail(driver, "the program was still running after " +
                         std::to_string(driver.timeoutMs / 1000) + " s" +
                         WindowsForMessage(driver));
    }
    DWORD code = 0;
    GetExitCodeProcess(driver.process.hProcess, &code);
    CloseHandle(driver.process.hThread);
    CloseHandle(driver.process.hProcess);
    printf("exit=%ld\n", (long)(LONG)code);
    fflush(stdout);
    return 0;
}
