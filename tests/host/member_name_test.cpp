// Member names that would leave the target folder or open a device are refused; ordinary
// ones pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/member_name.h"

namespace {

const uint32_t WESTERN = 1252;
const uint32_t GREEK = 1253;
const uint32_t CYRILLIC = 1251;
const uint32_t JAPANESE = 932;
const uint32_t KOREAN = 949;

TEST(IsSafeMemberName, PathsThatLeaveTheFolder) {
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
        EXPECT_EQ(IsSafeMemberName(c.name, WESTERN), c.safe) << c.name;
        EXPECT_EQ(IsSafeMemberName(c.name, JAPANESE), c.safe) << c.name;
    }
}

TEST(IsSafeMemberName, DeviceNamesInAnyComponent) {
    const char* devices[] = {
        "nul.txt", "COM1",         "aux.c",     "con",         "prn.log",   "lpt9",
        "CONIN$",  "CONOUT$",      "conout$.x", "Con",         "cOm0",      "LPT0.tar.gz",
        "con.",    "con ",         "con. .",    "nul .txt",    "NUL  .a.b", "docs\\com1.txt",
        "a/b/aux", "docs\\prn\\x", "x\\lpt5.",  "AUX\\readme",
    };
    for (const char* name : devices) {
        EXPECT_EQ(IsSafeMemberName(name, WESTERN), 0) << name;
        EXPECT_EQ(IsSafeMemberName(name, JAPANESE), 0) << name;
    }
    const char* ordinary[] = {
        "console",  "nul_",  "com10",   "lpt",      "com",  "comA",  "auxiliary.txt",
        "xcon",     "con_",  "conin",   "conout",   ".con", "a.con", "docs\\com10.txt",
        "prnt.log", "lpt1x", "conin$$", "CONOUT$1", " con",
    };
    for (const char* name : ordinary) {
        EXPECT_EQ(IsSafeMemberName(name, WESTERN), 1) << name;
    }
}

TEST(IsSafeMemberName, SuperscriptDigitsWhereTheCodePageHasThem) {
    struct Case {
        const char* name;
        uint32_t codePage;
        int safe;
    } cases[] = {
        {"COM\xB9", WESTERN, 0},
        {"lpt\xB2.txt", WESTERN, 0},
        {"com\xB3 ", WESTERN, 0},
        {"COM\xB9", GREEK, 1},
        {"COM\xB2", GREEK, 0},
        {"COM\xB9", CYRILLIC, 1},
        // In the Japanese page these bytes are half-width katakana.
        {"COM\xB9", JAPANESE, 1},
        {"COM\xA9\xF6", KOREAN, 0},
        {"lpt\xA9\xF8.log", KOREAN, 0},
        {"COM\xA9\xF6", WESTERN, 1},
        // The Central European page has an ogonek, a and l with diacritics in these places.
        {"COM\xB2", 1250, 1},
        {"COM\xB9", 1250, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeMemberName(c.name, c.codePage), c.safe)
            << c.name << " in code page " << c.codePage;
    }
}

TEST(IsSafeMemberName, DoubleByteCharactersStayWhole) {
    // 0x95 0x5C is one Japanese character: "x\x95\\con" is one component there, no device,
    // but in the Western page the backslash ends a component and "con" is the device.
    const char* name = "x\x95\\con";
    EXPECT_EQ(IsSafeMemberName(name, JAPANESE), 1);
    EXPECT_EQ(IsSafeMemberName(name, WESTERN), 0);
    EXPECT_EQ(IsSafeMemberName("dir\\\x95\x5c\\con", JAPANESE), 0);
}

TEST(IsReservedDeviceName, LooksOnlyAtTheGivenBytes) {
    const char* text = "conin$";
    EXPECT_EQ(IsReservedDeviceName(text, text + 3, WESTERN), 1);
    EXPECT_EQ(IsReservedDeviceName(text, text + 6, WESTERN), 1);
    EXPECT_EQ(IsReservedDeviceName(text, text + 5, WESTERN), 0);
    EXPECT_EQ(IsReservedDeviceName(text, text, WESTERN), 0);

    // A range that ends on a lead byte: the byte behind it is not read (the sanitizer
    // build catches a read past this exactly sized block).
    std::vector<char> lead = {'a', '\x95'};
    EXPECT_EQ(IsReservedDeviceName(lead.data(), lead.data() + lead.size(), JAPANESE), 0);
    std::vector<char> device = {'c', 'o', 'm', '1', '.', '\x95'};
    EXPECT_EQ(IsReservedDeviceName(device.data(), device.data() + device.size(), JAPANESE), 1);
}

TEST(IsSafeMemberName, DoubleByteNamesInTheirCodePage) {
    // Names given with the bytes behind their terminator, which must never be read.
    struct Case {
        std::string bytes;
        uint32_t codePage;
        int safe;
    } cases[] = {
        // 0xFA 0x5C is one character of the Japanese page: one component, no device.
        {std::string("x\xFA\\con"), JAPANESE, 1},
        {std::string("x\xFC\\con"), JAPANESE, 1},
        {std::string("x\xFA\\con"), WESTERN, 0},
        // A lead byte just before the terminator ends the name there.
        {std::string("a\x95\0\\con", 7), JAPANESE, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeMemberName(c.bytes.c_str(), c.codePage), c.safe)
            << c.bytes.c_str() << " in code page " << c.codePage;
    }
}

} // namespace
