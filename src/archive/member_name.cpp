// The check that a member name stays below the target folder.
#include "member_name.h"

static int IsSeparator(char c) {
    return c == '\\' || c == '/';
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

int IsSafeMemberName(const char* name) {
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
