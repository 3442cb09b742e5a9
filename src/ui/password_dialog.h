// The password prompt of an interactive run on a protected archive: the -P value first,
// then a dialog with three tries.
#pragma once

#include <windows.h>

#include "../run/run_context.h"

const int PASSWORD_ACCEPTED = 1;
const int PASSWORD_REFUSED = 0;
const int PASSWORD_CANCELLED = 2;

// PASSWORD_ACCEPTED, PASSWORD_REFUSED after three wrong entries, PASSWORD_CANCELLED; -1
// when the dialog could not be shown. The caller has bound the window libraries.
int PromptPassword(HWND owner, RunContext* context);
