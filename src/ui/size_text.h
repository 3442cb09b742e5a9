// Decimal text of 64-bit byte counts, and the local calendar time of a member's or file's
// time stamp, for the detailed list and the replace question.
#pragma once

#include <stdint.h>

// Any 64-bit count has at most 20 digits; with the terminator they fit in this many bytes.
const uint32_t SIZE_TEXT_BUFFER_SIZE = 21;

// Plain decimal digits, no separators, no leading zeros.
void FormatSize64(char* buffer, uint64_t value);
