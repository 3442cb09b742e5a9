// The checks that a member name stays below the target folder, is one Windows can create as
// it stands, and names no device.
#include "member_name.h"

// Code pages whose superscript digits Windows takes as device numbers after COM and LPT.
// In the single-byte pages ¹ ² ³ are the bytes B9, B2 and B3 wherever they exist (the Greek
// page lacks ¹); the Korean page has them as two-byte characters.
const uint32_t CODE_PAGE_GREEK = 1253;
const uint32_t CODE_PAGE_KOREAN = 949;
const uint32_t CODE_PAGE_JAPANESE = 932;
const uint32_t CODE_PAGE_CHINESE_SIMPLIFIED = 936;
const uint32_t CODE_PAGE_CHINESE_TRADITIONAL = 950;
const uint32_t FIRST_WESTERN_CODE_PAGE = 1250;
const uint32_t LAST_WESTERN_CODE_PAGE = 1258;
const uint32_t CODE_PAGE_CENTRAL_EUROPEAN = 1250;
const uint32_t CODE_PAGE_CYRILLIC = 1251;

// The second byte of a double-byte character is never below this in any of these pages.
const unsigned char FIRST_TRAIL_BYTE = 0x40;
const unsigned char KOREAN_SUPERSCRIPT_LEAD = 0xA9;
const unsigned char KOREAN_SUPERSCRIPT_TRAILS[3] = {0xF6, 0xF7, 0xF8};
const unsigned char SUPERSCRIPT_ONE = 0xB9;
const unsigned char SUPERSCRIPT_TWO = 0xB2;
const unsigned char SUPERSCRIPT_THREE = 0xB3;

const uint32_t DEVICE_PREFIX_LENGTH = 3;
// The device names, each ended by a zero and the list by an empty one: those reserved as
// they stand, and those reserved with a device digit behind.
const char WHOLE_DEVICE_NAMES[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0";
const char NUMBERED_DEVICE_PREFIXES[] = "COM\0LPT\0";

// Bytes that no Windows file name holds, besides the separators and the colon; the control
// bytes lie below the blank.
const char FORBIDDEN_NAME_BYTES[] = "*?<>\"|";
const unsigned char FIRST_NAME_BYTE = 0x20;

static int IsSeparator(char c) {
    return c == '\\' || c == '/';
}

static char UpperCase(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// 1 when the byte starts a two-byte character in one of the double-byte code pages, whose
// second byte may be a backslash or a letter.
static int IsLeadByte(unsigned char byte, uint32_t codePage) {
    if (codePage == CODE_PAGE_JAPANESE) {
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    }
    if (codePage == CODE_PAGE_KOREAN || codePage == CODE_PAGE_CHINESE_SIMPLIFIED ||
        codePage == CODE_PAGE_CHINESE_TRADITIONAL) {
        return byte >= 0x81 && byte <= 0xFE;
    }
    return 0;
}

// A lead byte pairs only with a byte that can follow it in these code pages; any other byte
// behind it (the terminator, a slash, a blank) is looked at as a character of its own.
static const char* NextCharacter(const char* p, uint32_t codePage) {
    if (IsLeadByte((unsigned char)p[0], codePage) && (unsigned char)p[1] >= FIRST_TRAIL_BYTE) {
        return p + 2;
    }
    return p + 1;
}

// 1 when the bytes [start, end) are one of the texts of the list, ignoring letter case: each
// text is compared up to its first difference, then the list goes on behind its terminator.
static int EqualsOneOf(const char* start, const char* end, const char* list) {
    while (*list != 0) {
        const char* p = start;
        for (; p < end && *list != 0 && UpperCase(*p) == *list; ++p, ++list) {
        }
        if (p == end && *list == 0) {
            return 1;
        }
        while (*list++ != 0) {
        }
    }
    return 0;
}

// 1 when the bytes [start, end) are one device digit: 0-9, or a superscript 1-3 where the
// code page has one.
static int IsDeviceDigit(const char* start, const char* end, uint32_t codePage) {
    uint32_t length = (uint32_t)(end - start);
    unsigned char first = (unsigned char)start[0];
    if (length == 1) {
        if (first >= '0' && first <= '9') {
            return 1;
        }
        int western = codePage >= FIRST_WESTERN_CODE_PAGE && codePage <= LAST_WESTERN_CODE_PAGE &&
                      codePage != CODE_PAGE_CENTRAL_EUROPEAN && codePage != CODE_PAGE_CYRILLIC;
        if (!western) {
            return 0;
        }
        return first == SUPERSCRIPT_TWO || first == SUPERSCRIPT_THREE ||
               (first == SUPERSCRIPT_ONE && codePage != CODE_PAGE_GREEK);
    }
    if (length == 2 && codePage == CODE_PAGE_KOREAN && first == KOREAN_SUPERSCRIPT_LEAD) {
        unsigned char second = (unsigned char)start[1];
        for (uint32_t i = 0; i < 3; ++i) {
            if (second == KOREAN_SUPERSCRIPT_TRAILS[i]) {
                return 1;
            }
        }
    }
    return 0;
}

int IsReservedDeviceName(const char* start, const char* end, uint32_t codePage) {
    // Windows drops trailing dots and blanks, then looks at the part before the first dot
    // with its trailing blanks dropped.
    // A lead byte in the last place has no second byte in the range; it ends the range.
    const char* baseEnd = start;
    while (baseEnd < end && *baseEnd != '.') {
        baseEnd = end - baseEnd > 1 ? NextCharacter(baseEnd, codePage) : end;
    }
    while (baseEnd > start && baseEnd[-1] == ' ') {
        --baseEnd;
    }
    if (EqualsOneOf(start, baseEnd, WHOLE_DEVICE_NAMES)) {
        return 1;
    }
    if (baseEnd - start <= (long)DEVICE_PREFIX_LENGTH) {
        return 0;
    }
    const char* digit = start + DEVICE_PREFIX_LENGTH;
    return EqualsOneOf(start, digit, NUMBERED_DEVICE_PREFIXES) &&
           IsDeviceDigit(digit, baseEnd, codePage);
}

// A component of dots and blanks with two or more dots: the platform drops trailing dots
// and blanks from a component, so ".. " and "..." may act as the parent folder.
static int IsParentComponent(const char* start, const char* end) {
    int dots = 0;
    for (const char* p = start; p < end; ++p) {
        if (*p == '.') {
            ++dots;
        } else if (*p != ' ') {
            return 0;
        }
    }
    return dots >= 2;
}

// Every byte that could be a separator or a colon counts as one, even as the second byte of
// a double-byte character: such a name is refused rather than misread.
static int IsSafePath(const char* name) {
    if (IsSeparator(name[0])) {
        return 0;
    }
    const char* componentStart = name;
    for (const char* p = name;; ++p) {
        if (*p == ':') {
            return 0;
        }
        if (*p == 0 || IsSeparator(*p)) {
            if (IsParentComponent(componentStart, p)) {
                return 0;
            }
            if (*p == 0) {
                return 1;
            }
            componentStart = p + 1;
        }
    }
}

// Only the first byte of a character is looked at: the second byte of a double-byte
// character may have the value of a backslash or of "|" and is part of a letter.
static int IsForbiddenByte(unsigned char byte) {
    if (byte < FIRST_NAME_BYTE) {
        return 1;
    }
    for (const char* p = FORBIDDEN_NAME_BYTES; *p != 0; ++p) {
        if (byte == (unsigned char)*p) {
            return 1;
        }
    }
    return 0;
}

const char* DropTrailingDotsAndBlanks(const char* start, const char* end) {
    while (end > start && (end[-1] == '.' || end[-1] == ' ')) {
        --end;
    }
    return end;
}

// A folder component must be one that Windows keeps as it stands, or the folder would be
// made under another name; the last component must keep something once its dots and blanks
// are dropped, or the member would be the folder above it.
static MemberNameFault CheckComponent(const char* name, const char* start, const char* end,
                                      int last, uint32_t codePage) {
    const char* kept = DropTrailingDotsAndBlanks(start, end);
    if (!last) {
        if (start == end) {
            return NAME_EMPTY_COMPONENT;
        }
        if (kept != end) {
            return NAME_FOLDER_END;
        }
    } else if (kept == start) {
        return start == name ? NAME_EMPTY : NAME_ENDS_IN_SEPARATOR;
    }
    return IsReservedDeviceName(start, end, codePage) ? NAME_DEVICE : NAME_FINE;
}

// Components split as the platform splits a path, at backslashes, with double-byte
// characters kept whole.
MemberNameFault FindMemberNameFault(const char* name, uint32_t codePage) {
    if (name[0] == 0) {
        return NAME_EMPTY;
    }
    if (!IsSafePath(name)) {
        return NAME_LEAVES_FOLDER;
    }
    const char* componentStart = name;
    for (const char* p = name;; p = NextCharacter(p, codePage)) {
        unsigned char byte = (unsigned char)*p;
        if (byte == 0 || byte == '\\') {
            MemberNameFault fault = CheckComponent(name, componentStart, p, byte == 0, codePage);
            if (fault != NAME_FINE || byte == 0) {
                return fault;
            }
            componentStart = p + 1;
        } else if (byte == '/') {
            return NAME_SLASH;
        } else if (IsForbiddenByte(byte)) {
            return NAME_FORBIDDEN_CHARACTER;
        }
    }
}

int IsSafeMemberName(const char* name, uint32_t codePage) {
    return FindMemberNameFault(name, codePage) == NAME_FINE;
}
