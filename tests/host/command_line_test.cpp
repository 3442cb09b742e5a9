// The command tail behind the program name and the archive offset text of string 1.
#include <gtest/gtest.h>

#include "run/command_line.h"

namespace {

// Checks that the command tail starts behind the program name, which ends at its closing quote or,
// unquoted, at a blank or control byte, and how offset text becomes a number.
TEST(FindCommandTail, Table) {
    struct Case {
        const char* line;
        const char* tail;
    } cases[] = {
        {"Drovex.exe", ""},
        {"Drovex.exe -D", "-D"},
        {"Drovex.exe   \t -Dc:\\x -I", "-Dc:\\x -I"},
        {"\"C:\\Program Files\\Drovex.exe\" -I", "-I"},
        {"\"C:\\Program Files\\Drovex.exe\"-I", "-I"},
        {"\"C:\\no closing quote -I", ""},
        {"\"\"", ""},
        {"", ""},
        {"prog\x01\x02-P", "-P"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(FindCommandTail(c.line), c.tail) << c.line;
    }
}

// Each character gives value * 10 + (c - '0'), so "1:" is 10 + 10.
TEST(ParseArchiveOffset, FoldsCharactersWithoutADigitCheck) {
    EXPECT_EQ(ParseArchiveOffset("22528"), 22528u);
    EXPECT_EQ(ParseArchiveOffset("09216"), 9216u);
    EXPECT_EQ(ParseArchiveOffset("0"), 0u);
    EXPECT_EQ(ParseArchiveOffset(""), 0u);
    EXPECT_EQ(ParseArchiveOffset("1:"), 20u); // ":" folds in as 10
}

} // namespace
