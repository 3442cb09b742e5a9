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
// A user-supplied text in quotes, control bytes shown as '?', so a message stays one line.
std::string Quote(const std::string& text);
// Prints one line on stderr about something the run did of its own accord, and goes on;
// nothing once notes are quiet (-q).
void ReportNote(const std::string& message);
void SetNotesQuiet(bool quiet);
