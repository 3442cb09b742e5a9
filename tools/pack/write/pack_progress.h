// What a pack tells while it runs: with -v the name of each member on stdout as it is
// written, and on a terminal a progress line on stderr (bytes done of the total) that is
// redrawn at most a few times a second and ended when the pack ends.
#pragma once

#include <cstdint>
#include <string>

struct PackProgress {
    bool verbose = false;
    // Only when stderr is a terminal and -q was not given.
    bool showLine = false;
    uint64_t total = 0;
    uint64_t done = 0;
    int64_t lastDrawn = -1;
};

// A progress for a pack of total input bytes.
PackProgress StartProgress(bool quiet, bool verbose, uint64_t total);
// The member has been written: its name with -v, its bytes added to the line.
void AdvanceProgress(PackProgress* progress, const std::string& displayName, uint64_t bytes);
// Draws the line a last time and ends it, so that what follows starts on a line of its own.
void FinishProgress(PackProgress* progress);
