// The replace confirmation: the existing file's path and two lines comparing its size and
// local time with the member's, and the four answers.
#include <windows.h>

#include "replace_dialog.h"

#include "center_dialog.h"
#include "size_text.h"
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

// "%13s Bytes yyyy-mm-dd hh:mm:ss" for a size and a UTC time, into the control.
static void SetComparisonLine(HWND dialog, int control, uint64_t size, const FILETIME* utc) {
    char sizeText[SIZE_TEXT_BUFFER_SIZE];
    FormatSize64(sizeText, size);
    SYSTEMTIME calendar = {};
    ToLocalCalendar(utc, &calendar);
    char line[PATH_BUFFER_SIZE];
    wsprintfA(line, COMPARISON_FORMAT, sizeText, calendar.wYear, calendar.wMonth, calendar.wDay,
              calendar.wHour, calendar.wMinute, calendar.wSecond);
    SetDlgItemTextA(dialog, control, line);
}

static void InitialiseQuestion(HWND dialog, const ReplaceQuestion* question) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(question->existingPath, &found);
    if (search == INVALID_HANDLE_VALUE) {
        EndDialog(dialog, REPLACE_FILE_NOT_FOUND);
        return;
    }
    FindClose(search);
    SetDlgItemTextA(dialog, IDC_REPLACE_PATH, question->existingPath);
    uint64_t existingSize = ((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow;
    SetComparisonLine(dialog, IDC_EXISTING_FILE, existingSize, &found.ftLastWriteTime);
    const CatalogEntry* entry = question->entry;
    FILETIME stamp = ToFileTime(entry->timeStamp);
    SetComparisonLine(dialog, IDC_MEMBER_FILE, MemberFileSize(entry), &stamp);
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
