// Sum64, the header size rule and the password scramble against known values.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "archive/header_parser.h"
#include "archive/little_endian.h"
#include "archive/password.h"
#include "archive/sum64.h"

namespace {

// Checks the archive format's arithmetic, without reading a file, against values worked out by
// hand. Sum64 adds a run as little-endian 64-bit words, HeaderSize turns the three text lengths
// and the password choice into a byte count, and the password functions are run forwards,
// backwards and against candidates. The last two tests cover how an entry's flags decide its file
// attributes and which size words count. The tests share no state, so each one can be changed
// alone.
TEST(Sum64, KnownRuns) {
    const unsigned char letters[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(Sum64(letters, 8), 0x6867666564636261ull);

    const unsigned char zeros[8] = {0};
    EXPECT_EQ(Sum64(zeros, 8), 0u);

    // A run whose length is no multiple of 8 sums to 0 whatever it holds.
    EXPECT_EQ(Sum64(letters, 7), 0u);
    EXPECT_EQ(Sum64(letters, 0), 0u);

    // The carry out of bit 63 is lost.
    unsigned char carry[16];
    // The first word is 2^64 - 1 and the second is 2, so the sum wraps round to 1.
    memset(carry, 0xFF, 8);
    memset(carry + 8, 0, 8);
    carry[8] = 2;
    EXPECT_EQ(Sum64(carry, 16), 1u);
}

// Word i holds i + 1, so every word counted once gives n(n + 1) / 2; the walk sums a record
// body piece by piece, and the pieces' sums add up to the whole run's.
TEST(Sum64, LongRunsAndTheirPieces) {
    const uint32_t words = 40000;
    std::vector<unsigned char> run(words * 8);
    for (uint32_t i = 0; i < words; ++i) {
        WriteUint64(&run[i * 8], i + 1);
    }
    for (uint32_t count : {1u, 2u, 4096u, 4097u, words}) {
        EXPECT_EQ(Sum64(run.data(), count * 8), (uint64_t)count * (count + 1) / 2) << count;
    }
    // The cuts are bytes and all multiples of 8, since a piece of any other length would sum to 0.
    // The first 32752 bytes are a 32768-byte read less a 16-byte preamble.
    uint32_t cuts[] = {0, 8, 32768 - 16, 32768 * 2, words * 8};
    uint64_t pieces = 0;
    for (int i = 0; i + 1 < 5; ++i) {
        pieces += Sum64(&run[cuts[i]], cuts[i + 1] - cuts[i]);
    }
    EXPECT_EQ(pieces, Sum64(run.data(), words * 8));
}

// The size is 16 bytes of preamble plus the body rounded up to 8. The body has 62 bytes of fixed
// fields and text lengths, the texts, and 1 byte without a password or 17 with one. The last case
// gives 62 + 60 + 17 = 139, rounded to 144.
TEST(HeaderSize, RoundsTheBodyUpToEightBytes) {
    struct Case {
        uint32_t l1, l2, l3;
        int hasPassword;
        uint32_t size;
    } cases[] = {
        {0, 0, 0, 0, 80}, // 62 + 1 = 63 -> 64
        {0, 0, 0, 1, 96}, // 62 + 17 = 79 -> 80
        {1, 0, 0, 0, 80}, // 64 exactly
        {2, 0, 0, 0, 88}, // 65 -> 72
        {10, 20, 30, 1, 16 + 144},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeaderSize(c.l1, c.l2, c.l3, c.hasPassword), c.size)
            << c.l1 << "/" << c.l2 << "/" << c.l3 << " password " << c.hasPassword;
    }
}

TEST(Password, ScrambleRoundTrip) {
    const char* passwords[] = {"a", "Secret", "exactly16bytes!!", "with blank"};
    for (const char* password : passwords) {
        unsigned char block[PASSWORD_BLOCK_SIZE];
        ScramblePassword(password, block);
        char plain[PASSWORD_FIELD_SIZE];
        // The filler makes a missing terminator show, above all for the 16-character password,
        // which leaves no zero inside the block.
        memset(plain, 'x', sizeof plain);
        UnscramblePassword(block, plain);
        EXPECT_STREQ(plain, password);
        EXPECT_EQ(plain[PASSWORD_BLOCK_SIZE], 0);
    }
}

// Each scrambled byte is the plain byte XORed with the plain byte before it, and the first is
// XORed with the key. Here block[1] is 0x41 ^ 0x42 = 3.
TEST(Password, ScrambleChainsEachByteIntoTheNext) {
    unsigned char block[PASSWORD_BLOCK_SIZE];
    ScramblePassword("AB", block);
    EXPECT_EQ(block[0], 'A' ^ PASSWORD_SCRAMBLE_KEY);
    EXPECT_EQ(block[1], 'A' ^ 'B');
    EXPECT_EQ(block[2], 'B'); // the zero fill behind the password chains too
    for (uint32_t i = 3; i < PASSWORD_BLOCK_SIZE; ++i) {
        EXPECT_EQ(block[i], 0) << i;
    }
}

TEST(Password, EmptyPasswordUnscramblesToEmpty) {
    unsigned char block[PASSWORD_BLOCK_SIZE];
    ScramblePassword("", block);
    EXPECT_EQ(block[0], PASSWORD_SCRAMBLE_KEY);
    char plain[PASSWORD_FIELD_SIZE];
    UnscramblePassword(block, plain);
    EXPECT_STREQ(plain, "");
}

TEST(CheckPassword, ComparesByteForByte) {
    ArchiveHeader header = {};
    struct Case {
        const char* password;
        const char* candidate;
        int matches;
    } cases[] = {
        {"Secret", "Secret", 1},
        {"Secret", "Secret1", 0}, // longer
        {"Secret", "Secre", 0},   // shorter
        {"Secret", "secret", 0},  // other case
        {"Secret", "", 0},
        {"exactly16bytes!!", "exactly16bytes!!", 1},
        {"exactly16bytes!!", "exactly16bytes!!x", 0},
        {"exactly16bytes!!", "exactly16bytes!", 0},
    };
    for (const Case& c : cases) {
        // strncpy writes no terminator behind a 16-character password, so the zeros set here have
        // to end it.
        memset(header.password, 0, sizeof header.password);
        strncpy(header.password, c.password, PASSWORD_BLOCK_SIZE);
        EXPECT_EQ(CheckPassword(&header, c.candidate), c.matches)
            << c.password << " vs " << c.candidate;
    }
}

TEST(AttributesFromFlags, MapsHiddenAndSystemCrosswise) {
    EXPECT_EQ(AttributesFromFlags(0), 0u);
    EXPECT_EQ(AttributesFromFlags(ENTRY_READONLY), 0x1u);
    EXPECT_EQ(AttributesFromFlags(ENTRY_SYSTEM), 0x4u);
    EXPECT_EQ(AttributesFromFlags(ENTRY_HIDDEN), 0x2u);
    EXPECT_EQ(AttributesFromFlags(0x06), 0x6u);
    EXPECT_EQ(AttributesFromFlags(ENTRY_ARCHIVE), 0x20u);
    EXPECT_EQ(AttributesFromFlags(ENTRY_DIRECTORY), 0x10u);
    EXPECT_EQ(AttributesFromFlags(ENTRY_COMPRESSED), 0u);
    // With every flag set, only 0x20 + 0x10 + 0x4 + 0x2 + 0x1 = 0x37 comes out, so unknown flags
    // never reach the file attributes.
    EXPECT_EQ(AttributesFromFlags(0xFFFFFFFF), 0x37u);
}

// A stored member's size is the sum of both words, whichever holds more; a compressed one's is
// expandedSize alone. The sum is taken in 64 bits, so 0xFFFFFFFF + 1 does not wrap to 0.
TEST(MemberFileSize, DependsOnTheCompressedFlag) {
    CatalogEntry entry = {};
    entry.packedSize = 100;
    entry.expandedSize = 28;
    EXPECT_EQ(MemberFileSize(&entry), 128u);
    entry.packedSize = 28;
    entry.expandedSize = 100;
    EXPECT_EQ(MemberFileSize(&entry), 128u);
    entry.flags = ENTRY_COMPRESSED;
    EXPECT_EQ(MemberFileSize(&entry), 100u);
    entry.flags = 0;
    entry.packedSize = 0xFFFFFFFF;
    entry.expandedSize = 1;
    EXPECT_EQ(MemberFileSize(&entry), 0x100000000ull);
}

} // namespace
