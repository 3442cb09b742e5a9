// Decimal text of 64-bit byte counts, and the local calendar time of a member's or file's
// time stamp, for the detailed list and the replace question.
#pragma once

#include <stdint.h>

// At least this many bytes hold any size text with its terminator.
const uint32_t SIZE_TEXT_BUFFER_SIZE = 20;

// Plain digits, no separators: "%u" below 10^9, else "%u%09u" of quotient and remainder.
void FormatSize64(char* buffer, uint64_t value);
