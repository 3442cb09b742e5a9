// The stub's 64-bit division and memory routines against quotients worked out beforehand:
// in this program the compiler's own 64-bit division is the routine under test.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

extern "C" unsigned long long __udivdi3(unsigned long long dividend, unsigned long long divisor);

struct DivisionCase {
    uint64_t dividend;
    uint64_t divisor;
    uint64_t quotient;
};

// Full-width dividends and divisors, divisors of one and two halves, results of 0 and 1, and
// the catalogue walk's division of a byte count by the smallest record (40).
const DivisionCase DIVISION_CASES[] = {
    {0xFFFFFFFFFFFFFFFFull, 40, 0x0666666666666666ull},
    {0xFFFFFFFFFFFFFFFFull, 1, 0xFFFFFFFFFFFFFFFFull},
    {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 1},
    {0x8000000000000000ull, 3, 0x2AAAAAAAAAAAAAAAull},
    {0x100000000ull, 40, 0x6666666},
    {0x500000003ull, 5, 0x100000000ull},
    {12345678901234567ull, 1000000007ull, 0xBC614E},
    {39, 40, 0},
    {40, 40, 1},
    {0, 7, 0},
    {0x123456789ABCDEF0ull, 0x100000000ull, 0x12345678},
    {0x123456789ABCDEF0ull, 0x123456789ABCDEF1ull, 0},
};

TEST(RuntimeTest, DividesUnsigned64BitValues) {
    for (const DivisionCase& c : DIVISION_CASES) {
        EXPECT_EQ(__udivdi3(c.dividend, c.divisor), c.quotient)
            << std::hex << c.dividend << " / " << c.divisor;
    }
}

// Called through pointers, so that the compiler cannot put its own inline code in their place.
void* (*volatile fill)(void*, int, size_t) = memset;
void* (*volatile copy)(void*, const void*, size_t) = memcpy;

TEST(RuntimeTest, FillsAndCopiesExactlyTheGivenBytes) {
    unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(fill(block + 2, 0xAB, 3), block + 2);
    const unsigned char filled[8] = {1, 2, 0xAB, 0xAB, 0xAB, 6, 7, 8};
    EXPECT_EQ(0, memcmp(block, filled, sizeof(block)));
    const unsigned char source[4] = {9, 10, 11, 12};
    EXPECT_EQ(copy(block + 1, source, 4), block + 1);
    const unsigned char copied[8] = {1, 9, 10, 11, 12, 6, 7, 8};
    EXPECT_EQ(0, memcmp(block, copied, sizeof(block)));
}
