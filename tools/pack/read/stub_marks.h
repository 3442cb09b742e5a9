// What the stub in front of a packed file's archive shows and does that the archive does not
// say, read from the stub's resources for list and verify: the main dialog's caption and
// notice, and whether the file carries the installer exit code mark.
#pragma once

#include <string>

#include "packed_archive.h"

struct StubMarks {
    // False when the stub's resources or its main dialog cannot be read; the texts are then
    // empty.
    bool textsKnown = false;
    // In UTF-8.
    std::string title;
    std::string notice;
    bool installerExitCode = false;
};

// Reads the stub part (the bytes in front of the archive) of the opened file; throws a
// PackFailure only when the file cannot be read.
StubMarks ReadStubMarks(const PackedArchive& archive);
