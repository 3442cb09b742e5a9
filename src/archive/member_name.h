// Member names come from the archive, that is from outside: only a name that stays below
// the target folder, and that Windows opens as a file and not as a device, may ever be
// joined to it. The stub and the archive builder share these rules.
#pragma once

#include <stdint.h>

// 1 when the component [start, end) names a device in the given ANSI code page: CON, PRN,
// AUX, NUL, COM0-COM9, LPT0-LPT9 (and COM or LPT with a superscript digit where the code
// page has one), CONIN$ or CONOUT$, in any letter case, with any extension, and with blanks
// before the extension or trailing dots and blanks.
int IsReservedDeviceName(const char* start, const char* end, uint32_t codePage);
// 1 when the name is relative and cannot leave the folder it is joined to (no leading
// separator, no drive or stream colon, no ".." component; slash counts as a separator) and
// no component is a device name in the code page.
int IsSafeMemberName(const char* name, uint32_t codePage);
