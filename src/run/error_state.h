// The process-wide record of the last failure: every failing step leaves its cause here,
// and the final message reports it.
#pragma once

#include <stdint.h>

#include "../archive/archive_layout.h"

struct ErrorState {
    // Above 0 a system error code, -8..-1 an LZ expansion error, 0 nothing.
    int32_t errorCode;
    // The file or directory the failure concerns.
    char errorName[PATH_BUFFER_SIZE];
};

extern ErrorState errorState;
