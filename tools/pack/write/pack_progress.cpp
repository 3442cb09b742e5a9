// The member lines and the progress line of a pack.
#include "pack_progress.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "base/pack_failure.h"

namespace {

// The line is redrawn at most every tenth of a second.
const int64_t REDRAW_INTERVAL_NS = 100000000;
const int64_t NANOSECONDS_PER_SECOND = 1000000000;
const double BYTES_PER_MEBIBYTE = 1024.0 * 1024.0;
const uint64_t PERCENT = 100;

int64_t MonotonicNow() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NANOSECONDS_PER_SECOND + now.tv_nsec;
}

void DrawLine(const PackProgress& progress) {
    uint64_t percent = progress.total == 0 ? PERCENT : progress.done * PERCENT / progress.total;
    std::fprintf(stderr, "\r%s: %.1f of %.1f MiB (%llu%%)", PROGRAM_NAME,
                 (double)progress.done / BYTES_PER_MEBIBYTE,
                 (double)progress.total / BYTES_PER_MEBIBYTE, (unsigned long long)percent);
    std::fflush(stderr);
}

} // namespace

PackProgress StartProgress(bool quiet, bool verbose, uint64_t total) {
    PackProgress progress;
    progress.verbose = verbose;
    progress.showLine = !quiet && isatty(STDERR_FILENO) == 1;
    progress.total = total;
    return progress;
}

void AdvanceProgress(PackProgress* progress, const std::string& displayName, uint64_t bytes) {
    progress->done += bytes;
    if (progress->verbose) {
        std::printf("%s\n", displayName.c_str());
        std::fflush(stdout);
    }
    if (!progress->showLine) {
        return;
    }
    int64_t now = MonotonicNow();
    if (progress->lastDrawn < 0 || now - progress->lastDrawn >= REDRAW_INTERVAL_NS) {
        DrawLine(*progress);
        progress->lastDrawn = now;
    }
}

void FinishProgress(PackProgress* progress) {
    if (progress->showLine) {
        DrawLine(*progress);
        std::fputc('\n', stderr);
    }
}
