// The decimal text of 64-bit byte counts.
#include <gtest/gtest.h>

#include "ui/size_text.h"

namespace {

// Formats values on both sides of 2^32, one with a run of inner zeros and the largest 64-bit
// value, checking each text and the buffer's end.
TEST(FormatSize64, Table) {
    struct Case {
        uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999999999, "999999999"},
        {1000000000, "1000000000"},
        {1234567890, "1234567890"},
        {4294967295u, "4294967295"},
        {4294967296ull, "4294967296"},
        {8589934590ull, "8589934590"},
        {5368709120ull, "5368709120"},
        {1000000000007ull, "1000000000007"},
        {18446744073709551615ull, "18446744073709551615"},
    };
    for (const Case& c : cases) {
        char buffer[SIZE_TEXT_BUFFER_SIZE + 4];
        // A digit or terminator written just past the formatter's SIZE_TEXT_BUFFER_SIZE bytes
        // would replace the 'x' checked below.
        memset(buffer, 'x', sizeof buffer);
        FormatSize64(buffer, c.value);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[SIZE_TEXT_BUFFER_SIZE], 'x') << "wrote past the size buffer";
    }
}

} // namespace
