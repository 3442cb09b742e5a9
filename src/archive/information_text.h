// How much of an information member the main dialog's text area shows: the member's bytes
// are read in one piece, at most a whole read of 32 KiB; a longer member is cut to one byte
// less. The builder uses the same rule to tell when a text will not be shown whole.
#pragma once

#include <stdint.h>

const uint64_t INFORMATION_WHOLE_LIMIT = 32768;
const uint32_t INFORMATION_CUT_LENGTH = 32767;

// The number of the member's bytes the text area shows, for a member of the given size.
static inline uint32_t ShownInformationLength(uint64_t size) {
    return size > INFORMATION_WHOLE_LIMIT ? INFORMATION_CUT_LENGTH : (uint32_t)size;
}
