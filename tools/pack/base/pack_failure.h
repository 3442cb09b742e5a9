// How the archive builder gives up: one message that main prints as a single line on
// stderr before it exits with the status of its cause. Every check that refuses the inputs or
// meets a failing system call throws it, so no half-written archive is ever kept.
#pragma once

#include <stdexcept>
#include <string>

const char PROGRAM_NAME[] = "drovex-pack";

// Why a run failed; each cause is the exit status the run ends with, so that a script can
// tell a broken archive from a mistyped command line or a full disk.
enum FailureCause {
    // An archive or an input that is refused or broken (verify's failure).
    CAUSE_REFUSED = 1,
    // A command line that the grammar or an option's rules do not allow.
    CAUSE_USAGE = 2,
    // A file that cannot be read or written, a folder that cannot be made, a full disk.
    CAUSE_INPUT_OUTPUT = 3
};

// The statuses as every help text lists them.
const char EXIT_STATUS_HELP[] =
    "Exit status: 0 success, 1 an archive or input refused or broken (verify's failure),\n"
    "2 a usage error (unknown option, missing value, bad verb), 3 an input/output failure\n"
    "(cannot read, cannot write, disk full).\n";

struct PackFailure : std::runtime_error {
    explicit PackFailure(const std::string& message, FailureCause why = CAUSE_REFUSED)
        : std::runtime_error(message), cause(why) {}
    FailureCause cause;
};

// Throws a PackFailure with the message: an input refused.
[[noreturn]] void Fail(const std::string& message);
// Throws a PackFailure with the message, its cause a mistake on the command line.
[[noreturn]] void FailUsage(const std::string& message);
// Throws a PackFailure with the message, a colon and the text of the current errno, its cause
// an input or output that failed.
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
