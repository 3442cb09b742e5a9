// The main dialog: its record lives in ShowMainDialog's frame and is reached through the
// window's user-data slot; every way out releases the cached view texts, so each opening
// builds them afresh.
#include <windows.h>

#include "main_dialog.h"

#include "center_dialog.h"
#include "view_texts.h"
#include "../archive/archive_rules.h"
#include "../archive/block_memory.h"
#include "../run/process_state.h"
#include "../resources/resource_ids.h"
#include "../run/interface_calls.h"

struct MainDialogState {
    RunContext* context;
    WORD currentView;
    // The text area's fixed-pitch font, released once the dialog has ended.
    HFONT fixedFont;
};

const WORD NO_VIEW = 0;
const int RESULT_GO_ON = 1;
const int RESULT_CANCEL = 0;

// The two proportional faces that have a fixed-pitch sibling.
const char PROPORTIONAL_GOTHIC[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
const char FIXED_GOTHIC[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
const char PROPORTIONAL_SANS[] = "MS Sans Serif";
const char FIXED_COURIER[] = "Courier New";

static MainDialogState* StateOf(HWND dialog) {
    return (MainDialogState*)DialogRecord(dialog);
}

HFONT BuildFixedPitchFont(HWND dialog) {
    HFONT dialogFont = (HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0);
    if (dialogFont == 0) {
        return 0;
    }
    LOGFONTA description;
    if (GetObjectA(dialogFont, sizeof(LOGFONTA), &description) == 0) {
        return 0;
    }
    description.lfPitchAndFamily =
        (BYTE)((description.lfPitchAndFamily & ~VARIABLE_PITCH) | FIXED_PITCH);
    if (lstrcmpA(description.lfFaceName, PROPORTIONAL_GOTHIC) == 0) {
        lstrcpyA(description.lfFaceName, FIXED_GOTHIC);
    } else if (lstrcmpA(description.lfFaceName, PROPORTIONAL_SANS) == 0) {
        lstrcpyA(description.lfFaceName, FIXED_COURIER);
    }
    return CreateFontIndirectA(&description);
}

// FreeBlock passes over a text that was never built.
int ReleaseCachedTexts(ArchiveReader* reader) {
    FreeBlock(reader->infoText);
    reader->infoText = 0;
    FreeBlock(reader->listText);
    reader->listText = 0;
    return 1;
}

// The two view buttons have neighbouring ids; bit i of a button set stands for the button
// IDC_SHOW_INFORMATION + i.
static_assert(IDC_SHOW_LIST == IDC_SHOW_INFORMATION + 1, "the view buttons are neighbours");
const int VIEW_BUTTON_COUNT = 2;
const int NO_VIEW_BUTTON = 0;
const int INFORMATION_BUTTON = 1;
const int LIST_BUTTON = 2;

// Enables the view buttons in the set and disables the others, Information first.
static void EnableViewButtons(HWND dialog, int enabled) {
    for (int i = 0; i < VIEW_BUTTON_COUNT; ++i) {
        EnableWindow(GetDlgItem(dialog, IDC_SHOW_INFORMATION + i), (enabled >> i) & 1);
    }
}

int SwitchView(HWND dialog, WORD viewId) {
    MainDialogState* state = StateOf(dialog);
    if (viewId == state->currentView) {
        return 1;
    }
    if (viewId != IDC_SHOW_INFORMATION && viewId != IDC_SHOW_LIST) {
        return 0;
    }
    // The button of the view on show is disabled, the other enabled.
    int information = viewId == IDC_SHOW_INFORMATION;
    EnableViewButtons(dialog, information ? LIST_BUTTON : INFORMATION_BUTTON);
    ArchiveReader* reader = state->context->reader;
    HWND textArea = GetDlgItem(dialog, IDC_TEXT_AREA);
    if (information) {
        ShowInformationText(reader, textArea);
    } else {
        ShowDetailedList(reader, textArea);
    }
    state->currentView = viewId;
    SetFocus(GetDlgItem(dialog, IDOK));
    return 1;
}

static void InitialiseMainDialog(HWND dialog, MainDialogState* state) {
    StartDialog(dialog, (LONG_PTR)state, WITH_STUB_ICON);
    ArchiveReader* reader = state->context->reader;
    const ArchiveHeader* header = reader->header;
    if (NamesInstaller(reader)) {
        ShowWindow(GetDlgItem(dialog, IDC_INSTALL), SW_SHOW);
    }
    SetDlgItemTextA(dialog, IDC_PRODUCT_LINE, header->productLine.text);
    SetDlgItemTextA(dialog, IDC_VERSION_LINE, header->versionLine.text);
    HWND textArea = GetDlgItem(dialog, IDC_TEXT_AREA);
    state->fixedFont = BuildFixedPitchFont(dialog);
    if (state->fixedFont != 0) {
        SendMessageA(textArea, WM_SETFONT, (WPARAM)state->fixedFont, 1);
    }
    if (ShowInformationText(reader, textArea)) {
        EnableViewButtons(dialog, LIST_BUTTON);
    } else {
        SwitchView(dialog, IDC_SHOW_LIST);
        EnableViewButtons(dialog, NO_VIEW_BUTTON);
    }
}

// Expand, Install and Cancel end the dialog, each after releasing the cached texts.
static void CloseMainDialog(HWND dialog, WORD id) {
    RunContext* context = StateOf(dialog)->context;
    if (id == IDC_INSTALL) {
        context->installMode = 1;
    }
    ReleaseCachedTexts(context->reader);
    EndDialog(dialog, id == IDCANCEL ? RESULT_CANCEL : RESULT_GO_ON);
}

static INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitialiseMainDialog(dialog, (MainDialogState*)lParam);
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDC_INSTALL:
            CloseMainDialog(dialog, LOWORD(wParam));
            return 1;
        case IDC_SHOW_INFORMATION:
        case IDC_SHOW_LIST:
            SwitchView(dialog, LOWORD(wParam));
            return 1;
        }
        return 0;
    }
    return 0;
}

int ShowMainDialog(HWND owner, RunContext* context) {
    MainDialogState state = {context, NO_VIEW, 0};
    int result = (int)DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_MAIN), owner,
                                      MainDialogProc, (LPARAM)&state);
    if (state.fixedFont != 0) {
        DeleteObject(state.fixedFont);
    }
    return result;
}
