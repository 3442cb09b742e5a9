// The archive file as the catalogue walk sees it: its size, where the archive starts in it,
// and the few file, time and memory calls the walk makes. The stub fills it from the
// platform's file calls; host programs from a byte run.
#pragma once

#include <stdint.h>

struct ArchiveSource {
    void* file;
    // The file's whole 64-bit size, and the offset of the archive's first byte in it.
    uint64_t size;
    uint64_t archiveStart;
    // The ANSI code page that member names are checked in.
    uint32_t codePage;
    // Moves the file to the position; 1 when it stands there. Either way ErrorState's
    // errorCode holds the platform's code after the move.
    int (*seek)(void* file, uint64_t position);
    // Reads up to count bytes at the file's position into bytes and moves past them; the
    // number read, fewer at the end of the file. *succeeded is 0 when the read failed.
    uint32_t (*read)(void* file, unsigned char* bytes, uint32_t count, int* succeeded);
    // Turns a stored local time stamp into UTC in place; 0, leaving it as it was, on failure.
    int (*toUniversalTime)(uint64_t* timeStamp);
    // Zero-filled memory for the catalogue; null, with the platform's code in ErrorState,
    // when it cannot be had.
    void* (*allocate)(uint64_t size);
    // Leaves the platform's last error code in ErrorState's errorCode.
    void (*recordError)();
};
