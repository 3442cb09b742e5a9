// Decimal text of a 64-bit byte count. The value is divided by ten in three pieces, the high
// word and the two halves of the low word, so the stub needs no 64-bit division routine.
#include "size_text.h"

const uint32_t LIMB_COUNT = 3;
const uint32_t LOW_LIMB_BITS = 16;

void FormatSize64(char* buffer, uint64_t value) {
    // Most significant first. A remainder below ten shifted by 16 bits and joined to a 16-bit
    // limb still fits 32 bits; the first limb is divided alone, with no remainder before it.
    uint32_t low = (uint32_t)value;
    uint32_t limbs[LIMB_COUNT] = {(uint32_t)(value >> 32), low >> LOW_LIMB_BITS, low & 0xFFFF};
    // The digits are written from the end of the buffer backwards, behind its terminator.
    char digits[SIZE_TEXT_BUFFER_SIZE];
    char* first = digits + SIZE_TEXT_BUFFER_SIZE - 1;
    *first = 0;
    uint32_t left;
    do {
        uint32_t remainder = 0;
        left = 0;
        for (uint32_t i = 0; i < LIMB_COUNT; ++i) {
            uint32_t part = (remainder << LOW_LIMB_BITS) | limbs[i];
            limbs[i] = part / 10;
            remainder = part % 10;
            left |= limbs[i];
        }
        *--first = (char)('0' + remainder);
    } while (left != 0);
    do {
        *buffer++ = *first;
    } while (*first++ != 0);
}
