// The command tail and the archive offset text.
#include "command_line.h"

int IsBlank(unsigned char c) {
    return c >= 0x01 && c <= 0x20;
}

const char* FindCommandTail(const char* commandLine) {
    const unsigned char* p = (const unsigned char*)commandLine;
    if (*p == '"') {
        ++p;
        while (*p != 0 && *p != '"') {
            ++p;
        }
        // An unclosed quote leaves p on the terminator, which must not be stepped over.
        if (*p == '"') {
            ++p;
        }
    } else {
        // The terminator also ends this loop, so a command line of only a bare name yields an
        // empty tail.
        while (*p > 0x20) {
            ++p;
        }
    }
    while (IsBlank(*p)) {
        ++p;
    }
    return (const char*)p;
}

uint32_t FoldOffsetCharacter(uint32_t value, uint32_t character) {
    // With value 12, '3' gives 123, and '?', 15 above '0', gives 135.
    return value * 10 + (character - '0');
}

uint32_t ParseArchiveOffset(const char* text) {
    uint32_t value = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p != 0; ++p) {
        value = FoldOffsetCharacter(value, *p);
    }
    return value;
}
