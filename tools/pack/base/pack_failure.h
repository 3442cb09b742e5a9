// How the archive builder gives up: one message that main prints as a single line on
// stderr before it exits with a failure status. Every check that refuses the inputs or meets
// a failing system call throws it, so no half-written archive is ever kept.
#pragma once

#include <stdexcept>
#include <string>

const char PROGRAM_NAME[] = "drovex-pack";

struct PackFailure : std::runtime_error {
    explicit PackFailure(const std::string& message) : std::runtime_error(message) {}
};

// Throws a PackFailure with the message.
[[noreturn]] void Fail(const std::string& message);
// Throws a PackFailure with the message, a colon and the text of the current errno.
[[noreturn]] void FailWithSystemError(const std::string& message);
// The text with every control byte shown as '?', so that it stays on its line and cannot move
// the cursor or start an escape sequence on a terminal: the bytes below the blank, DEL, and
// the C1 controls of UTF-8 (U+0080 to U+009F; U+009B starts a sequence on some terminals).
std::string EscapeControlBytes(const std::string& text);
// The length of the control at position i of the text: 1 for a control byte, 2 for a C1
// control in UTF-8, 0 where no control begins.
size_t ControlLength(const std::string& text, size_t i);
// A user-supplied text in quotes, its control bytes escaped, so a message stays one line.
std::string Quote(const std::string& text);
// Prints one line on stderr about something the run did of its own accord, and goes on;
// nothing once notes are quiet (-q).
void ReportNote(const std::string& message);
void SetNotesQuiet(bool quiet);
