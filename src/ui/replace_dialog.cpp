// The replace confirmation: the existing file's path and two lines comparing its size and
// local time with the member's, and the four answers.
#include <windows.h>

#include "replace_dialog.h"

#include "center_dialog.h"
#include "view_texts.h"
#include "../archive/header_parser.h"
#include "../archive/member_time.h"
#include "../run/process_state.h"
#include "../resources/resource_ids.h"
#include "../run/interface_calls.h"

struct ReplaceQuestion {
    const char* existingPath;
    const CatalogEntry* entry;
};

const char COMPARISON_FORMAT[] = "%13s Bytes %04d-%02d-%02d %02d:%02d:%02d";

// The existing file's line and the member's have neighbouring control ids.
static_assert(IDC_MEMBER_FILE == IDC_EXISTING_FILE + 1, "the comparison lines are neighbours");
const int COMPARED_FILE_COUNT = 2;

struct ComparedFile {
    uint64_t size;
    // A UTC FILETIME value.
    uint64_t stamp;
};

static void InitialiseQuestion(HWND dialog, const ReplaceQuestion* question) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(question->existingPath, &found);
    if (search == INVALID_HANDLE_VALUE) {
        EndDialog(dialog, REPLACE_FILE_NOT_FOUND);
        return;
    }
    FindClose(search);
    SetDlgItemTextA(dialog, IDC_REPLACE_PATH, question->existingPath);
    const CatalogEntry* entry = question->entry;
    ComparedFile files[COMPARED_FILE_COUNT] = {
        {((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow,
         FromFileTime(&found.ftLastWriteTime)},
        {MemberFileSize(entry), entry->timeStamp},
    };
    // "%13s Bytes yyyy-mm-dd hh:mm:ss" for each, the existing file first.
    for (int i = 0; i < COMPARED_FILE_COUNT; ++i) {
        char line[PATH_BUFFER_SIZE];
        FormatSizeAndTime(line, COMPARISON_FORMAT, files[i].size, files[i].stamp, 0);
        SetDlgItemTextA(dialog, IDC_EXISTING_FILE + i, line);
    }
    CenterDialog(dialog);
}

static INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitialiseQuestion(dialog, (const ReplaceQuestion*)lParam);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDYES:
        case IDC_YES_TO_ALL:
        case IDNO:
        case IDCANCEL:
            EndDialog(dialog, LOWORD(wParam));
            break;
        }
        return 1;
    }
    return 0;
}

// Asked only behind the progress dialog, so the window library is bound already.
int ConfirmReplace(HWND owner, const char* existingPath, const CatalogEntry* entry) {
    ReplaceQuestion question = {existingPath, entry};
    return (int)DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_REPLACE), owner,
                                ReplaceDialogProc, (LPARAM)&question);
}
