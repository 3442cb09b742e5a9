// Decimal text of a 64-bit byte count. The value is divided by ten in 16-bit pieces, so the
// stub needs no 64-bit division routine.
#include "size_text.h"

const uint32_t LIMB_COUNT = 4;
const uint32_t LIMB_BITS = 16;
const uint32_t MAX_DIGITS = SIZE_TEXT_BUFFER_SIZE - 1;

// Divides the limbs (most significant first) by ten in place; the remainder.
static uint32_t DivideByTen(uint32_t* limbs) {
    uint32_t remainder = 0;
    for (uint32_t i = 0; i < LIMB_COUNT; ++i) {
        uint32_t part = (remainder << LIMB_BITS) | limbs[i];
        limbs[i] = part / 10;
        remainder = part % 10;
    }
    return remainder;
}

static int IsZero(const uint32_t* limbs) {
    return (limbs[0] | limbs[1] | limbs[2] | limbs[3]) == 0;
}

void FormatSize64(char* buffer, uint64_t value) {
    uint32_t limbs[LIMB_COUNT];
    for (uint32_t i = 0; i < LIMB_COUNT; ++i) {
        limbs[i] = (uint32_t)(value >> (LIMB_BITS * (LIMB_COUNT - 1 - i))) & 0xFFFF;
    }
    char digits[MAX_DIGITS];
    uint32_t count = 0;
    do {
        digits[count++] = (char)('0' + DivideByTen(limbs));
    } while (!IsZero(limbs));
    char* out = buffer;
    while (count != 0) {
        *out++ = digits[--count];
    }
    *out = 0;
}
