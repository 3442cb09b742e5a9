// Shows what Windows reads of an executable's branding in a window titled
// "Properties of NAME": the images of its icon group 113 at 16, 32, 48 and 256 pixels as the
// platform picks and scales them, the fixed file and product versions, and the texts of the
// version information's first translation. Usage: properties_view FILE
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// Gathers the icons and version texts of the file named on the command line into one global
// record, then shows that record in a plain window. WinMain fills the record completely before it
// creates the window, because the window's height follows from the number of text lines. Painting
// reads only the record, so a repaint never opens the file again. A file without icons or version
// information still gets a window: the icon row stays blank and a single line says that there is
// no version.
static const WORD ICON_GROUP_ID = 113;
static const DWORD ICON_FORMAT_VERSION = 0x00030000;
static const int ICON_SIZES[] = {16, 32, 48, 256};
static const int MARGIN = 16;
static const int ICON_GAP = 20;
static const int LINE_HEIGHT = 18;
static const int KEY_COLUMN = 130;
static const int CLIENT_WIDTH = 480;
static const int TEXT_SIZE = 512;
static const char* const KEYS[] = {"CompanyName",      "FileDescription", "FileVersion",
                                   "ProductName",      "ProductVersion",  "LegalCopyright",
                                   "OriginalFilename", "Comments"};

struct View {
    std::string title;
    std::vector<HICON> icons;
    std::vector<std::pair<std::string, std::string>> lines;
};

static View view;

static std::string VersionText(DWORD high, DWORD low) {
    char text[64];
    snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", high >> 16, high & 0xFFFF, low >> 16,
             low & 0xFFFF);
    return text;
}

static void LoadIcons(const char* path) {
    // Mapping the file as data runs none of its code, and a program built for another processor
    // can be read too.
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC group =
        module ? FindResourceA(module, MAKEINTRESOURCEA(ICON_GROUP_ID), RT_GROUP_ICON) : NULL;
    if (group == NULL) {
        return;
    }
    BYTE* directory = (BYTE*)LockResource(LoadResource(module, group));
    for (int size : ICON_SIZES) {
        // Gives the id of the best fitting image, so one image can serve several sizes; the
        // creation call below scales it to the requested size.
        int id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
        HRSRC image = FindResourceA(module, MAKEINTRESOURCEA(id), RT_ICON);
        if (image == NULL) {
            continue;
        }
        BYTE* bits = (BYTE*)LockResource(LoadResource(module, image));
        HICON icon = CreateIconFromResourceEx(bits, SizeofResource(module, image), TRUE,
                                              ICON_FORMAT_VERSION, size, size, LR_DEFAULTCOLOR);
        if (icon != NULL) {
            view.icons.push_back(icon);
        }
    }
}

static void LoadVersion(const char* path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> info(size ? size : 1);
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, info.data())) {
        view.lines.push_back({"Version", "none"});
        return;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (VerQueryValueA(info.data(), "\\", (void**)&fixed, &length)) {
        view.lines.push_back(
            {"File version", VersionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS)});
        view.lines.push_back(
            {"Product version", VersionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS)});
    }
    WORD* pair = NULL;
    // Without a translation there is no table name to query, so the lines stop at the fixed
    // versions.
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", (void**)&pair, &length)) {
        return;
    }
    char table[16];
    // The table is named by language and code page in hexadecimal: 0x0409 and 0x04b0 give
    // "040904b0", while the Language line shows that page as 1200.
    snprintf(table, sizeof table, "%04x%04x", pair[0], pair[1]);
    char language[TEXT_SIZE] = {};
    VerLanguageNameA(pair[0], language, sizeof language);
    view.lines.push_back(
        {"Language", std::string(language) + " (code page " + std::to_string(pair[1]) + ")"});
    for (const char* key : KEYS) {
        std::string query = std::string("\\StringFileInfo\\") + table + "\\" + key;
        char* value = NULL;
        // value points into info, so the text is copied into view before info goes away; a key the
        // table lacks gets no line.
        if (VerQueryValueA(info.data(), query.c_str(), (void**)&value, &length)) {
            view.lines.push_back({key, value});
        }
    }
}

// Relies on the last entry of ICON_SIZES being the largest.
static int IconRowHeight() {
    return ICON_SIZES[sizeof ICON_SIZES / sizeof ICON_SIZES[0] - 1];
}

static void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    int x = MARGIN;
    for (size_t i = 0; i < view.icons.size(); ++i) {
        int size = ICON_SIZES[i];
        // Lines the icons up at the bottom: size 16 starts at y = 256 and size 256 at y = 16, both
        // ending at 272.
        DrawIconEx(dc, x, MARGIN + IconRowHeight() - size, view.icons[i], size, size, 0, NULL,
                   DI_NORMAL);
        x += size + ICON_GAP;
    }
    int y = MARGIN * 2 + IconRowHeight();
    for (const auto& line : view.lines) {
        std::string key = line.first + ":";
        TextOutA(dc, MARGIN, y, key.c_str(), (int)key.size());
        TextOutA(dc, MARGIN + KEY_COLUMN, y, line.second.c_str(), (int)line.second.size());
        y += LINE_HEIGHT;
    }
    SelectObject(dc, font);
    EndPaint(window, &paint);
}

static LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    if (__argc < 2) {
        return 2;
    }
    const char* path = __argv[1];
    const char* name = strrchr(path, '\\');
    view.title = std::string("Properties of ") + (name ? name + 1 : path);
    LoadIcons(path);
    LoadVersion(path);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ViewProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "PropertiesView";
    RegisterClassA(&windowClass);
    // Up to 11 text lines are possible, three from the fixed part and translation and eight from
    // KEYS, which gives 48 + 256 + 198 = 502 pixels.
    RECT rect = {0, 0, CLIENT_WIDTH,
                 MARGIN * 3 + IconRowHeight() + (int)view.lines.size() * LINE_HEIGHT};
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    // Turns the wanted client area into outer window bounds; left and top can become negative,
    // hence the differences passed as width and height.
    AdjustWindowRect(&rect, style, FALSE);
    HWND window =
        CreateWindowA("PropertiesView", view.title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                      rect.right - rect.left, rect.bottom - rect.top, NULL, NULL, instance, NULL);
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG message;
    // GetMessageA gives 0 for the quit message and -1 on an error, and both end the loop.
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
