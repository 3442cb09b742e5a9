// Member names that would leave the target folder are refused; ordinary ones pass.
#include <gtest/gtest.h>

#include "archive/member_name.h"

namespace {

TEST(IsSafeMemberName, Table) {
    struct Case {
        const char* name;
        int safe;
    } cases[] = {
        {"file.txt", 1},
        {"dir\\sub\\file.txt", 1},
        {"dir/file.txt", 1},
        {"", 1},
        {".hidden", 1},
        {"..x\\y", 1},
        {"x..\\y", 1},
        {"a\\.\\b", 1},
        {"a.b.c", 1},
        {"\x95\x5c"
         "file",
         1},
        {"..", 0},
        {"..\\evil", 0},
        {"a\\..\\..\\evil", 0},
        {"a/../evil", 0},
        {"a\\..", 0},
        {"a\\.. \\b", 0},
        {"a\\...\\b", 0},
        {"\\evil", 0},
        {"/evil", 0},
        {"\\\\server\\share\\x", 0},
        {"C:\\evil", 0},
        {"C:evil", 0},
        {"file.txt:stream", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeMemberName(c.name), c.safe) << c.name;
    }
}

} // namespace
