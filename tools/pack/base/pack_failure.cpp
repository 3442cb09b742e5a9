// Raising the builder's failures and quoting user texts inside their messages.
#include "pack_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Bytes below the blank and DEL would break the message's single line or the terminal.
const unsigned char FIRST_PRINTABLE_BYTE = 0x20;
const unsigned char DELETE_BYTE = 0x7F;
// U+0080 to U+009F in UTF-8: this lead byte and a second byte below 0xA0.
const unsigned char C1_LEAD_BYTE = 0xC2;
const unsigned char C1_FIRST_TRAIL_BYTE = 0x80;
const unsigned char C1_LAST_TRAIL_BYTE = 0x9F;
const char SHOWN_FOR_CONTROL = '?';

bool notesQuiet = false;

} // namespace

void Fail(const std::string& message) {
    throw PackFailure(message);
}

void FailUsage(const std::string& message) {
    throw PackFailure(message, CAUSE_USAGE);
}

void FailWithSystemError(const std::string& message) {
    throw PackFailure(message + ": " + std::strerror(errno), CAUSE_INPUT_OUTPUT);
}

size_t ControlLength(const std::string& text, size_t i) {
    unsigned char byte = (unsigned char)text[i];
    unsigned char next = i + 1 < text.size() ? (unsigned char)text[i + 1] : 0;
    if (byte == C1_LEAD_BYTE && next >= C1_FIRST_TRAIL_BYTE && next <= C1_LAST_TRAIL_BYTE) {
        return 2;
    }
    return byte < FIRST_PRINTABLE_BYTE || byte == DELETE_BYTE ? 1 : 0;
}

std::string EscapeControlBytes(const std::string& text) {
    std::string escaped;
    for (size_t i = 0; i < text.size();) {
        size_t length = ControlLength(text, i);
        if (length == 0) {
            escaped += text[i++];
        } else {
            escaped += SHOWN_FOR_CONTROL;
            i += length;
        }
    }
    return escaped;
}

std::string Quote(const std::string& text) {
    return "'" + EscapeControlBytes(text) + "'";
}

void SetNotesQuiet(bool quiet) {
    notesQuiet = quiet;
}

void ReportNote(const std::string& message) {
    if (notesQuiet) {
        return;
    }
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, message.c_str());
}
