// Raising the builder's failures and quoting user texts inside their messages.
#include "pack_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Bytes below the blank and DEL would break the message's single line or the terminal.
const unsigned char FIRST_PRINTABLE_BYTE = 0x20;
const unsigned char DELETE_BYTE = 0x7F;

bool notesQuiet = false;

} // namespace

void Fail(const std::string& message) {
    throw PackFailure(message);
}

void FailWithSystemError(const std::string& message) {
    Fail(message + ": " + std::strerror(errno));
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        unsigned char byte = (unsigned char)c;
        quoted += (byte < FIRST_PRINTABLE_BYTE || byte == DELETE_BYTE) ? '?' : c;
    }
    return quoted + "'";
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
