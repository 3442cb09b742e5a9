// The target folder browser: the shell's browser for file-system folders, in its new style
// from shell version 5.0 on, with the current directory selected when it opens.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "folder_browser.h"

#include "../resources/resource_ids.h"
#include "stub_string.h"
#include "../run/interface_calls.h"

// Turns the user's choice in the shell's folder browser into the run's target directory. One path
// buffer links the steps: it starts as the current directory, reaches the callback through lParam
// as the initial selection, and ends up holding the chosen path. If the user cancels or the path
// is refused, the current directory and targetDirectory stay as they were.
const DWORD NEW_STYLE_SHELL_VERSION = 0x50000;
const char SHELL_LIBRARY[] = "shell32.dll";
const char VERSION_EXPORT[] = "DllGetVersion";
const char TARGET_FORMAT[] = "%s\\";

typedef HRESULT(CALLBACK* DllGetVersionRoutine)(DLLVERSIONINFO*);

DWORD GetShellVersion(const char* libraryName) {
    HMODULE library = LoadLibraryA(libraryName);
    if (library == 0) {
        return 0;
    }
    DWORD version = 0;
    DllGetVersionRoutine routine =
        (DllGetVersionRoutine)(void*)GetProcAddress(library, VERSION_EXPORT);
    if (routine != 0) {
        DLLVERSIONINFO info = {};
        info.cbSize = sizeof(DLLVERSIONINFO);
        if (routine(&info) >= 0) {
            // Major 5, minor 0 gives 0x50000 and major 4, minor 72 gives 0x40048, so a plain
            // comparison orders versions by major number first.
            version = ((info.dwMajorVersion & 0xFFFF) << 16) | (info.dwMinorVersion & 0xFFFF);
        }
    }
    FreeLibrary(library);
    return version;
}

static int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        // The 1 marks data as a path string; 0 would mean an item list.
        SendMessageA(browser, BFFM_SETSELECTIONA, 1, data);
    }
    return 0;
}

int BrowseForTarget(HWND owner, RunContext* context) {
    IMalloc* allocator = 0;
    if (FAILED(SHGetMalloc(&allocator)) || allocator == 0) {
        return 0;
    }
    char title[STRING_BUFFER_SIZE];
    LoadStubString(IDS_BROWSE_TITLE, title);
    char path[PATH_BUFFER_SIZE] = {0};
    GetCurrentDirectoryA(PATH_BUFFER_SIZE, path);

    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pidlRoot = 0;
    // The shell writes only the folder's display name here, so the full path must still be fetched
    // from the item list.
    info.pszDisplayName = path;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    if (GetShellVersion(SHELL_LIBRARY) >= NEW_STYLE_SHELL_VERSION) {
        info.ulFlags |= BIF_NEWDIALOGSTYLE;
    }
    info.lpfn = BrowseCallback;
    info.lParam = (LPARAM)path;

    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    if (chosen == 0) {
        allocator->Release();
        return 0;
    }
    int result = 0;
    // A folder whose path leaves no room for the backslash is refused, not cut.
    if (SHGetPathFromIDListA(chosen, path) && lstrlenA(path) + 1 < (int)PATH_BUFFER_SIZE) {
        SetCurrentDirectoryA(path);
        wsprintfA(context->targetDirectory, TARGET_FORMAT, path);
        result = 1;
    }
    // The caller owns the returned item list and must free it before letting go of the allocator.
    allocator->Free(chosen);
    allocator->Release();
    return result;
}
