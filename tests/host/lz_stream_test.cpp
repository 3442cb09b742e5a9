// CheckLzHeader, CheckLzLength and LzFaultCode on stream headers built here byte by byte.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "archive/little_endian.h"
#include "archive/lz_stream.h"

namespace {

// Builds stream headers from one well-formed pattern, spoils them in small ways and checks the
// fault each one gives. HeaderCases pairs the bytes with the size an archive record would state,
// and HeaderTable passes both to CheckLzHeader. The remaining tests cover bytes behind the header,
// the comparison of a length with the record's size, and the number each fault maps to. No test
// changes shared state, so they can run in any order.
const uint32_t STATED_SIZE = 0x00012345;

// Bytes not set here stay zero, among them the last-character byte unless a case fills it. The
// size is stored low byte first, so 0x00012345 becomes 45 23 01 00.
std::vector<unsigned char> StandardHeader(uint32_t statedSize) {
    std::vector<unsigned char> header(SZDD_HEADER_SIZE, 0);
    memcpy(header.data(), SZDD_MAGIC, sizeof SZDD_MAGIC);
    header[SZDD_OFFSET_METHOD] = SZDD_METHOD;
    WriteUint32(&header[SZDD_SIZE_OFFSET], statedSize);
    return header;
}

struct HeaderCase {
    const char* label;
    std::vector<unsigned char> bytes;
    uint32_t expandedSize;
    LzStreamFault fault;
};

std::vector<HeaderCase> HeaderCases() {
    std::vector<HeaderCase> cases;
    std::vector<unsigned char> standard = StandardHeader(STATED_SIZE);
    cases.push_back({"standard", standard, STATED_SIZE, LZ_STREAM_WHOLE});
    std::vector<unsigned char> named = standard;
    named[SZDD_OFFSET_LAST_CHARACTER] = 'x';
    cases.push_back({"a name byte", named, STATED_SIZE, LZ_STREAM_WHOLE});
    cases.push_back({"empty stream", StandardHeader(0), 0, LZ_STREAM_WHOLE});
    cases.push_back({"largest size", StandardHeader(0xFFFFFFFF), 0xFFFFFFFF, LZ_STREAM_WHOLE});
    // Flipping the lowest bit of one magic byte per case shows that every position is compared,
    // not just the first few.
    for (uint32_t i = 0; i < sizeof SZDD_MAGIC; ++i) {
        std::vector<unsigned char> altered = standard;
        altered[i] ^= 0x01;
        cases.push_back({"a magic byte altered", altered, STATED_SIZE, LZ_FAULT_MAGIC});
    }
    // The older compressor's 12-byte header: its own magic, the size at offset 8.
    std::vector<unsigned char> older = {'S',  'Z',  ' ',  0x88, 0xF0, 0x27, 0x33,
                                        0xD1, 0x45, 0x23, 0x01, 0x00, 0xFF, 0x41};
    // These are 14 bytes, so the length passes, and offset 8 holds 45 23 01 00, which is
    // STATED_SIZE. That leaves the magic as the reason for refusal.
    cases.push_back({"older 12-byte header", older, STATED_SIZE, LZ_FAULT_MAGIC});
    std::vector<unsigned char> methodB = standard;
    methodB[SZDD_OFFSET_METHOD] = 'B';
    cases.push_back({"method B", methodB, STATED_SIZE, LZ_FAULT_METHOD});
    std::vector<unsigned char> lowerA = standard;
    lowerA[SZDD_OFFSET_METHOD] = 'a';
    cases.push_back({"method a", lowerA, STATED_SIZE, LZ_FAULT_METHOD});
    cases.push_back({"record one larger", standard, STATED_SIZE + 1, LZ_FAULT_STATED_SIZE});
    cases.push_back({"record one smaller", standard, STATED_SIZE - 1, LZ_FAULT_STATED_SIZE});
    // 0x01012345 agrees with 0x00012345 in its low three bytes, so a comparison that dropped the
    // top byte would let it through.
    cases.push_back({"size in the high byte", StandardHeader(STATED_SIZE | 0x01000000), STATED_SIZE,
                     LZ_FAULT_STATED_SIZE});
    std::vector<unsigned char> cut(standard.begin(), standard.end() - 1);
    cases.push_back({"13 bytes", cut, STATED_SIZE, LZ_FAULT_SHORT_HEADER});
    // The record's size is 0 here as well, so the missing bytes are the fault and not a size
    // mismatch.
    cases.push_back({"no bytes", {}, 0, LZ_FAULT_SHORT_HEADER});
    return cases;
}

TEST(LzStream, HeaderTable) {
    for (const HeaderCase& c : HeaderCases()) {
        EXPECT_EQ(CheckLzHeader(c.bytes.data(), (uint32_t)c.bytes.size(), c.expandedSize), c.fault)
            << c.label;
    }
}

TEST(LzStream, OnlyTheHeaderBytesAreRead) {
    // A header followed by anything, and a count that says more bytes follow.
    std::vector<unsigned char> stream = StandardHeader(STATED_SIZE);
    stream.resize(100, 0xFF);
    EXPECT_EQ(CheckLzHeader(stream.data(), (uint32_t)stream.size(), STATED_SIZE), LZ_STREAM_WHOLE);
}

TEST(LzStream, LengthMustEqualTheRecordsSize) {
    EXPECT_EQ(CheckLzLength(STATED_SIZE, STATED_SIZE), LZ_STREAM_WHOLE);
    EXPECT_EQ(CheckLzLength(0, 0), LZ_STREAM_WHOLE);
    EXPECT_EQ(CheckLzLength(STATED_SIZE - 1, STATED_SIZE), LZ_FAULT_LENGTH);
    EXPECT_EQ(CheckLzLength(STATED_SIZE + 1, STATED_SIZE), LZ_FAULT_LENGTH);
    // A count past 32 bits is not taken for its low half.
    EXPECT_EQ(CheckLzLength(0x100000000ULL + STATED_SIZE, STATED_SIZE), LZ_FAULT_LENGTH);
}

TEST(LzStream, FaultCodes) {
    EXPECT_EQ(LzFaultCode(LZ_STREAM_WHOLE), 0);
    EXPECT_EQ(LzFaultCode(LZ_FAULT_METHOD), -8);
    // Four different faults share -3, so the code alone cannot tell them apart; the streamed value
    // shows which one failed.
    for (LzStreamFault fault :
         {LZ_FAULT_SHORT_HEADER, LZ_FAULT_MAGIC, LZ_FAULT_STATED_SIZE, LZ_FAULT_LENGTH}) {
        EXPECT_EQ(LzFaultCode(fault), -3) << fault;
    }
}

} // namespace
