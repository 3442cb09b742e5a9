// Member names come from the archive, that is from outside: only a name that stays below
// the target folder, that Windows can create as it stands, and that Windows opens as a file
// and not as a device, may ever be joined to it. The stub and the archive builder share these
// rules.
#pragma once

#include <stdint.h>

// Why a name is refused; NAME_FINE for a name that may be written.
enum MemberNameFault {
    NAME_FINE,
    // No name at all (also a first byte of 0), or one Windows takes for the target folder
    // itself, such as "." or " ".
    NAME_EMPTY,
    // A leading separator, a drive or stream colon, or a parent-folder component.
    NAME_LEAVES_FOLDER,
    NAME_DEVICE,
    // * ? < > " | or a control byte.
    NAME_FORBIDDEN_CHARACTER,
    // The platform takes a slash as a separator; the stub's folder creation does not.
    NAME_SLASH,
    // "a\" or "a\.": the last component is empty once Windows drops its dots and blanks.
    NAME_ENDS_IN_SEPARATOR,
    // Two separators in a row.
    NAME_EMPTY_COMPONENT,
    // A folder component ending in a dot or a blank, which Windows drops.
    NAME_FOLDER_END
};

// 1 when the component [start, end) names a device in the given ANSI code page: CON, PRN,
// AUX, NUL, COM0-COM9, LPT0-LPT9 (and COM or LPT with a superscript digit where the code
// page has one), CONIN$ or CONOUT$, in any letter case, with any extension, and with blanks
// before the extension or trailing dots and blanks.
int IsReservedDeviceName(const char* start, const char* end, uint32_t codePage);
// The end of the component [start, end) once Windows has dropped its trailing dots and
// blanks. Neither byte is ever the second byte of a double-byte character, so this holds in
// every code page, and in UTF-8 too.
const char* DropTrailingDotsAndBlanks(const char* start, const char* end);
// The first reason, in the code page, why the name may not be written; NAME_FINE when it
// may. Components split at backslashes only, double-byte characters kept whole.
MemberNameFault FindMemberNameFault(const char* name, uint32_t codePage);
// 1 when FindMemberNameFault finds nothing.
int IsSafeMemberName(const char* name, uint32_t codePage);
