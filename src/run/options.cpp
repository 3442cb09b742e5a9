// Parsing and validating the command line: "-D" directory, "-I" and "-P" password, each a
// hyphen and one letter with its value directly behind, separated by blanks. An option may
// also be quoted as a whole ("-Dpath with blanks"), as Wine, scripting languages and
// installers quote every argument that holds a blank.
#include <windows.h>

#include "options.h"

#include "../archive/archive_rules.h"
#include "command_line.h"
#include "error_record.h"
#include "error_state.h"

// A raw -D value holds at most 258 bytes; its full path must stay below 258 characters so
// that the trailing backslash still fits.
const uint32_t RAW_DIRECTORY_LIMIT = 258;
const DWORD FULL_PATH_LIMIT = 258;

static int IsOptionEnd(unsigned char c) {
    return c == 0 || IsBlank(c);
}

// -P: every byte above 0x20 (up to the closing quote of a quoted option); more than 16
// leaves the password empty.
static const unsigned char* TakePassword(RunContext* context, const unsigned char* p,
                                         int wholeQuoted) {
    uint32_t count = 0;
    for (; *p > 0x20 && !(wholeQuoted && *p == '"'); ++p, ++count) {
        if (count < PASSWORD_BLOCK_SIZE) {
            context->commandPassword[count] = (char)*p;
        }
    }
    context->commandPassword[count <= PASSWORD_BLOCK_SIZE ? count : 0] = 0;
    return p;
}

// -D: the value, bare or in double quotes (its own, or those of a quoted option), made
// absolute and given a trailing backslash. Null when the value cannot be resolved or its full
// path is too long.
static const unsigned char* TakeDirectory(RunContext* context, const unsigned char* p,
                                          int wholeQuoted) {
    char raw[PATH_BUFFER_SIZE];
    uint32_t length = 0;
    int quoted = wholeQuoted || *p == '"';
    if (quoted && !wholeQuoted) {
        ++p;
    }
    // A quoted value ends at its closing quote, a bare one at a blank.
    while (*p != 0 && (quoted ? *p != '"' : !IsBlank(*p)) && length < RAW_DIRECTORY_LIMIT) {
        raw[length++] = (char)*p++;
    }
    // The closing quote counts only when it is met within the value's 258 bytes.
    if (quoted && *p == '"' && length < RAW_DIRECTORY_LIMIT) {
        ++p;
    }
    raw[length] = 0;

    char* filePart = 0;
    DWORD fullLength = GetFullPathNameA(raw, PATH_BUFFER_SIZE, context->targetDirectory, &filePart);
    if (fullLength == 0 || fullLength >= FULL_PATH_LIMIT) {
        RecordLastError();
        return 0;
    }
    if (filePart != 0 && *filePart != 0) {
        context->targetDirectory[fullLength] = '\\';
        context->targetDirectory[fullLength + 1] = 0;
    }
    return p;
}

// -I needs an archive that names a file member as its installer, and never goes with -D.
static int ValidateAgainstArchive(const RunContext* context) {
    if (!NamesInstaller(context->reader)) {
        return context->installMode == 0;
    }
    return !(context->installMode == 1 && context->targetDirectory[0] != 0);
}

// Called once, yet kept out of line: inlined into the run sequence it makes the stub larger.
__attribute__((noinline)) int ParseOptions(RunContext* context, const char* commandTail) {
    const unsigned char* p = (const unsigned char*)commandTail;
    while (*p != 0) {
        int wholeQuoted = p[0] == '"' && p[1] == '-';
        if (wholeQuoted) {
            ++p;
        }
        if (*p != '-') {
            return 0;
        }
        // A hyphen at the end of the line names no option, and is refused below.
        unsigned char letter = p[1];
        p += 2;
        if (letter == 'I' || letter == 'i') {
            context->installMode = 1;
        } else if (letter == 'P' || letter == 'p') {
            p = TakePassword(context, p, wholeQuoted);
        } else if (letter == 'D' || letter == 'd') {
            p = TakeDirectory(context, p, wholeQuoted);
            if (p == 0) {
                return 0;
            }
            // The directory copy has taken the closing quote already.
            wholeQuoted = 0;
        } else {
            return 0;
        }
        if (wholeQuoted) {
            if (*p != '"') {
                return 0;
            }
            ++p;
        }
        if (!IsOptionEnd(*p)) {
            return 0;
        }
        while (IsBlank(*p)) {
            ++p;
        }
    }
    return ValidateAgainstArchive(context);
}
