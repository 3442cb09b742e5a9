// The question asked before an existing file is replaced by an archive member.
#pragma once

#include <windows.h>

#include "../archive/archive_records.h"

// The question ends with this, unseen, when the file can no longer be found as it opens.
const int REPLACE_FILE_NOT_FOUND = 1;

// The answer: IDYES, IDC_YES_TO_ALL, IDNO or IDCANCEL; REPLACE_FILE_NOT_FOUND; -1 when the
// dialog could not be shown (the platform's last error tells why).
int ConfirmReplace(HWND owner, const char* existingPath, const CatalogEntry* entry);
