// The member lines and the progress line of a pack.
#include "pack_progress.h"

#include <ctime>
#include <unistd.h>

#include "base/byte_meter.h"
#include "base/pack_failure.h"

namespace {

// A terminal's line is redrawn at most every tenth of a second, a log's every five seconds.
const int64_t TERMINAL_INTERVAL_NS = 100000000;
const int64_t LOG_INTERVAL_NS = 5000000000LL;
// The rate and the time left are shown once the pack has run this long.
const int64_t RATE_AFTER_NS = 3000000000LL;
const int64_t NANOSECONDS_PER_SECOND = 1000000000;
const double BYTES_PER_MEBIBYTE = 1024.0 * 1024.0;
const uint64_t PERCENT = 100;
const uint64_t SECONDS_PER_MINUTE = 60;
const uint64_t SECONDS_PER_HOUR = 3600;
const size_t LINE_SIZE = 160;
// Back to the start of the line, and the line cleared to its end.
const char ERASE_LINE[] = "\r\033[K";

std::atomic<PackProgress*> active{nullptr};
thread_local size_t measured = 0;

int64_t MonotonicNow() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NANOSECONDS_PER_SECOND + now.tv_nsec;
}

// "1:05" or "2:01:05".
std::string FormatDuration(uint64_t seconds) {
    char text[LINE_SIZE];
    if (seconds >= SECONDS_PER_HOUR) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      (unsigned long long)(seconds / SECONDS_PER_HOUR),
                      (unsigned long long)(seconds % SECONDS_PER_HOUR / SECONDS_PER_MINUTE),
                      (unsigned long long)(seconds % SECONDS_PER_MINUTE));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu",
                      (unsigned long long)(seconds / SECONDS_PER_MINUTE),
                      (unsigned long long)(seconds % SECONDS_PER_MINUTE));
    }
    return text;
}

std::string DescribeProgress(const PackProgress& progress, uint64_t done, int64_t now) {
    uint64_t percent = progress.total == 0 ? PERCENT : done * PERCENT / progress.total;
    char text[LINE_SIZE];
    std::snprintf(text, sizeof text, "%s: %.1f of %.1f MiB (%llu%%)", PROGRAM_NAME,
                  (double)done / BYTES_PER_MEBIBYTE, (double)progress.total / BYTES_PER_MEBIBYTE,
                  (unsigned long long)percent);
    std::string line = text;
    int64_t elapsed = now - progress.started;
    if (elapsed >= RATE_AFTER_NS && done > 0) {
        double seconds = (double)elapsed / NANOSECONDS_PER_SECOND;
        double rate = (double)done / seconds;
        uint64_t left = (uint64_t)((double)(progress.total - done) / rate);
        std::snprintf(text, sizeof text, ", %.1f MiB/s, %s left", rate / BYTES_PER_MEBIBYTE,
                      FormatDuration(left).c_str());
        line += text;
    }
    return line;
}

// Draws the line when its interval has passed (always when forced); the caller holds the
// drawing lock.
void DrawLine(PackProgress* progress, bool forced) {
    int64_t now = MonotonicNow();
    int64_t interval = progress->line == LINE_TERMINAL ? TERMINAL_INTERVAL_NS : LOG_INTERVAL_NS;
    if (!forced && progress->lastDrawn >= 0 && now - progress->lastDrawn < interval) {
        return;
    }
    progress->lastDrawn = now;
    std::string line = DescribeProgress(*progress, progress->done.load(), now);
    if (progress->line == LINE_TERMINAL) {
        std::fprintf(stderr, "%s%s", ERASE_LINE, line.c_str());
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

// Raises the member's count of bytes read to at most its size, and the total with it.
void AddRead(PackProgress* progress, size_t index, uint64_t bytes, bool toTheEnd) {
    if (index >= progress->sizes.size()) {
        return;
    }
    uint64_t size = progress->sizes[index];
    uint64_t before = progress->read[index].load();
    uint64_t after = 0;
    do {
        after = toTheEnd || size - before < bytes ? size : before + bytes;
    } while (!progress->read[index].compare_exchange_weak(before, after));
    progress->done += after - before;
}

// Bytes of the member this thread measures have been read; on any thread.
void ListenToBytes(uint64_t bytes) {
    PackProgress* progress = active.load();
    if (progress == nullptr) {
        return;
    }
    AddRead(progress, measured, bytes, false);
    if (progress->line != LINE_NONE && progress->drawing.try_lock()) {
        DrawLine(progress, false);
        progress->drawing.unlock();
    }
}

} // namespace

void StartProgress(PackProgress* progress, const ProgressSettings& settings,
                   const std::vector<uint64_t>& sizes) {
    progress->verbose = settings.verbose;
    progress->memberLines = settings.outputOnStdout ? stderr : stdout;
    bool terminal = isatty(STDERR_FILENO) == 1;
    if (settings.forced) {
        progress->line = terminal ? LINE_TERMINAL : LINE_LOG;
    } else {
        progress->line = !settings.quiet && terminal ? LINE_TERMINAL : LINE_NONE;
    }
    progress->sizes = sizes;
    progress->read.reset(new std::atomic<uint64_t>[sizes.size()]);
    progress->total = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        progress->read[i] = 0;
        progress->total += sizes[i];
    }
    progress->started = MonotonicNow();
    active = progress;
    SetByteListener(ListenToBytes);
}

void MeasureMember(size_t index) {
    measured = index;
}

void AdvanceProgress(PackProgress* progress, size_t index, const std::string& displayName) {
    AddRead(progress, index, 0, true);
    if (progress->verbose) {
        std::lock_guard<std::mutex> hold(progress->drawing);
        // The line is erased first, so that the name does not run on behind it.
        if (progress->line == LINE_TERMINAL && progress->memberLines == stderr) {
            std::fputs(ERASE_LINE, stderr);
        }
        std::fprintf(progress->memberLines, "%s\n", displayName.c_str());
        std::fflush(progress->memberLines);
    }
    if (progress->line != LINE_NONE) {
        std::lock_guard<std::mutex> hold(progress->drawing);
        DrawLine(progress, false);
    }
}

void FinishProgress(PackProgress* progress, bool succeeded) {
    SetByteListener(nullptr);
    active = nullptr;
    std::lock_guard<std::mutex> hold(progress->drawing);
    if (progress->line == LINE_TERMINAL && progress->lastDrawn >= 0) {
        std::fputs(ERASE_LINE, stderr);
        std::fflush(stderr);
    } else if (progress->line == LINE_LOG && succeeded) {
        DrawLine(progress, true);
    }
}
