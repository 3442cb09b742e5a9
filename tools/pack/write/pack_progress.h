// What a pack tells while it runs: with -v the name of each member as it is written, and a
// progress line on stderr (bytes done of the total, then the rate and the time left) that
// moves inside a member as the encoder and the copy read it. On a terminal the line is
// redrawn in place a few times a second and erased when the pack ends or fails; with
// --progress and no terminal it is a line of its own every few seconds, for logs.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum ProgressLine { LINE_NONE, LINE_TERMINAL, LINE_LOG };

struct PackProgress {
    bool verbose = false;
    // Where the member lines go: stdout, or stderr when stdout carries the packed file.
    FILE* memberLines = stdout;
    ProgressLine line = LINE_NONE;
    uint64_t total = 0;
    // The bytes of each member read so far, at most its size, and their sum.
    std::vector<uint64_t> sizes;
    std::unique_ptr<std::atomic<uint64_t>[]> read;
    std::atomic<uint64_t> done{0};
    int64_t started = 0;
    int64_t lastDrawn = -1;
    // Held while the line is drawn, by whichever thread reads at the time.
    std::mutex drawing;
};

struct ProgressSettings {
    bool quiet = false;
    bool verbose = false;
    // --progress: the line also when stderr is no terminal.
    bool forced = false;
    // The packed file goes to stdout, so the member lines go to stderr.
    bool outputOnStdout = false;
};

// Starts the progress of a pack of members of these sizes; it listens to ReportBytes until
// FinishProgress.
void StartProgress(PackProgress* progress, const ProgressSettings& settings,
                   const std::vector<uint64_t>& sizes);
// The member whose bytes this thread reads from now on (every thread that reads a member
// names it first).
void MeasureMember(size_t index);
// The member has been written: its name with -v, the rest of its bytes added to the line.
void AdvanceProgress(PackProgress* progress, size_t index, const std::string& displayName);
// Ends the line: on a terminal it is erased, so that what follows starts on a clean line; in
// a log a last line is written when the pack succeeded.
void FinishProgress(PackProgress* progress, bool succeeded);
