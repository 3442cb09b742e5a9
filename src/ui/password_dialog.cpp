// The password prompt: a wrong entry is answered with a message owned by the dialog and an
// emptied field; the third wrong entry ends the prompt without a message.
#include <windows.h>

#include "password_dialog.h"

#include "center_dialog.h"
#include "../archive/password.h"
#include "../run/process_state.h"
#include "../resources/resource_ids.h"
#include "stub_string.h"
#include "../run/interface_calls.h"

struct PasswordPromptState {
    RunContext* context;
    int32_t failedTries;
};

const int32_t ALLOWED_TRIES = 3;
// One character more than a password can hold, so an overlong entry never matches.
const int PASSWORD_ENTRY_LIMIT = PASSWORD_FIELD_SIZE + 1;
const int TITLE_BUFFER_SIZE = 64;

static PasswordPromptState* StateOf(HWND dialog) {
    return (PasswordPromptState*)DialogRecord(dialog);
}

static void TellWrongPassword(HWND dialog) {
    // The platform ends the text with a zero within the limit, an empty text too.
    char title[TITLE_BUFFER_SIZE];
    GetWindowTextA(dialog, title, TITLE_BUFFER_SIZE);
    char text[STRING_BUFFER_SIZE];
    LoadStubString(IDS_PASSWORD_WRONG, text);
    MessageBoxA(dialog, text, title, MB_ICONERROR);
    SetDlgItemTextA(dialog, IDC_PASSWORD_ENTRY, "");
}

static void CheckEntry(HWND dialog) {
    PasswordPromptState* state = StateOf(dialog);
    // Cut to the limit and ended with a zero by the platform, an empty entry too.
    char entry[PASSWORD_ENTRY_LIMIT];
    GetDlgItemTextA(dialog, IDC_PASSWORD_ENTRY, entry, PASSWORD_ENTRY_LIMIT);
    if (CheckPassword(state->context->reader->header, entry)) {
        EndDialog(dialog, PASSWORD_ACCEPTED);
        return;
    }
    state->failedTries += 1;
    if (state->failedTries >= ALLOWED_TRIES) {
        EndDialog(dialog, PASSWORD_REFUSED);
        return;
    }
    TellWrongPassword(dialog);
}

static INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        StartDialog(dialog, lParam, WITHOUT_STUB_ICON);
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            CheckEntry(dialog);
            return 1;
        case IDCANCEL:
            return EndDialog(dialog, PASSWORD_CANCELLED);
        }
        return 0;
    }
    return 0;
}

int PromptPassword(HWND owner, RunContext* context) {
    if (CheckPassword(context->reader->header, context->commandPassword)) {
        return PASSWORD_ACCEPTED;
    }
    PasswordPromptState state = {context, 0};
    return (int)DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_PASSWORD), owner,
                                PasswordDialogProc, (LPARAM)&state);
}
