// The main dialog of an interactive run: product and version lines, the information text or
// the detailed list in a fixed-pitch text area, and Expand, Install and Cancel.
#pragma once

#include <windows.h>

#include "../run/run_context.h"

// 1 for Expand or Install (which sets installMode), 0 for Cancel; -1 when the dialog could
// not be shown. The caller has bound the window libraries (BindInterfaceCalls).
int ShowMainDialog(HWND owner, RunContext* context);
// A font like the dialog's own but of fixed pitch; null when none could be made.
HFONT BuildFixedPitchFont(HWND dialog);
// Shows the view 1016 (information) or 1017 (detailed list); 0 for any other id.
int SwitchView(HWND dialog, WORD viewId);
// Frees the two cached view texts of the reader.
int ReleaseCachedTexts(ArchiveReader* reader);
