// The question asked before an existing file is replaced by an archive member.
#pragma once

#include <windows.h>

#include "../archive/archive_records.h"

// The answer: IDYES, IDC_YES_TO_ALL, IDNO or IDCANCEL; 1 when the file can no longer be
// found as the question opens; -1 when the dialog could not be shown.
int ConfirmReplace(HWND owner, const char* existingPath, const CatalogEntry* entry);
