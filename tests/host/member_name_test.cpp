// Member names that would leave the target folder, open a device or that Windows cannot
// create as they stand are refused, each with its reason; ordinary ones pass.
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

TEST(FindMemberNameFault, EveryFormWindowsCannotCreate) {
    struct Case {
        const char* name;
        MemberNameFault fault;
    } cases[] = {
        {"file.txt", NAME_FINE},
        {"dir\\sub\\file.txt", NAME_FINE},
        {".hidden", NAME_FINE},
        {"..x\\y", NAME_FINE},
        {"a.b.c", NAME_FINE},
        {" lead\\ blank", NAME_FINE},
        {"delete\x7f", NAME_FINE},
        // The last component may end in dots or blanks: Windows writes it under the name
        // without them, and verify looks for the member it then meets.
        {"x.", NAME_FINE},
        {"docs\\x .", NAME_FINE},
        {"", NAME_EMPTY},
        {".", NAME_EMPTY},
        {" ", NAME_EMPTY},
        {". ", NAME_EMPTY},
        {"..", NAME_LEAVES_FOLDER},
        {". .", NAME_LEAVES_FOLDER},
        {"..\\evil", NAME_LEAVES_FOLDER},
        {"a\\..\\..\\evil", NAME_LEAVES_FOLDER},
        {"a/../evil", NAME_LEAVES_FOLDER},
        {"a\\..", NAME_LEAVES_FOLDER},
        {"a\\.. \\b", NAME_LEAVES_FOLDER},
        {"a\\...\\b", NAME_LEAVES_FOLDER},
        {"\\evil", NAME_LEAVES_FOLDER},
        {"/evil", NAME_LEAVES_FOLDER},
        {"\\\\server\\share\\x", NAME_LEAVES_FOLDER},
        {"C:\\evil", NAME_LEAVES_FOLDER},
        {"C:evil", NAME_LEAVES_FOLDER},
        {"file.txt:stream", NAME_LEAVES_FOLDER},
        {"dir/file.txt", NAME_SLASH},
        {"dir/", NAME_SLASH},
        {"a*b", NAME_FORBIDDEN_CHARACTER},
        {"what?", NAME_FORBIDDEN_CHARACTER},
        {"<in", NAME_FORBIDDEN_CHARACTER},
        {"out>", NAME_FORBIDDEN_CHARACTER},
        {"say\"so\"", NAME_FORBIDDEN_CHARACTER},
        {"pipe|d", NAME_FORBIDDEN_CHARACTER},
        {"docs\\a|b\\c", NAME_FORBIDDEN_CHARACTER},
        {"\x01", NAME_FORBIDDEN_CHARACTER},
        {"tab\there", NAME_FORBIDDEN_CHARACTER},
        {"line\x1f", NAME_FORBIDDEN_CHARACTER},
        {"a\\", NAME_ENDS_IN_SEPARATOR},
        {"a\\.", NAME_ENDS_IN_SEPARATOR},
        {"a\\ ", NAME_ENDS_IN_SEPARATOR},
        {"a\\\\b", NAME_EMPTY_COMPONENT},
        {"a \\b", NAME_FOLDER_END},
        {"a.\\b", NAME_FOLDER_END},
        {"a\\.\\b", NAME_FOLDER_END},
        {"x..\\y", NAME_FOLDER_END},
        {"docs\\nul", NAME_DEVICE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindMemberNameFault(c.name, WESTERN), c.fault) << c.name;
        EXPECT_EQ(FindMemberNameFault(c.name, JAPANESE), c.fault) << c.name;
        EXPECT_EQ(IsSafeMemberName(c.name, WESTERN), c.fault == NAME_FINE) << c.name;
    }
}

TEST(FindMemberNameFault, SecondBytesOfDoubleByteCharactersArePartOfALetter) {
    // 0x83 0x5C and 0x83 0x7C are katakana in the Japanese page; in the Western page they are
    // a letter followed by a backslash or a bar.
    struct Case {
        const char* name;
        uint32_t codePage;
        MemberNameFault fault;
    } cases[] = {
        {"\x83\x5c", JAPANESE, NAME_FINE},
        {"\x83\x5c", WESTERN, NAME_ENDS_IN_SEPARATOR},
        {"\x83\x5c\\x", JAPANESE, NAME_FINE},
        {"\x83\x5c\\x", WESTERN, NAME_EMPTY_COMPONENT},
        {"\x83\x7c.txt", JAPANESE, NAME_FINE},
        {"\x83\x7c.txt", KOREAN, NAME_FINE},
        {"\x83\x7c.txt", WESTERN, NAME_FORBIDDEN_CHARACTER},
        // A lead byte pairs only with a byte that can be a second byte: a slash, a blank or a
        // forbidden byte behind it is a character of its own.
        {"\x83/x", JAPANESE, NAME_SLASH},
        {"\x83*", JAPANESE, NAME_FORBIDDEN_CHARACTER},
        {"a\x83 \\b", JAPANESE, NAME_FOLDER_END},
        {"last\x83", JAPANESE, NAME_FINE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindMemberNameFault(c.name, c.codePage), c.fault)
            << c.name << " in code page " << c.codePage;
    }
}

TEST(DropTrailingDotsAndBlanks, KeepsWhatWindowsKeeps) {
    struct Case {
        const char* component;
        size_t kept;
    } cases[] = {{"x", 1}, {"x.", 1}, {"x . .", 1}, {"a.b", 3}, {". .", 0}, {"", 0}, {" x", 2}};
    for (const Case& c : cases) {
        const char* end = c.component + strlen(c.component);
        EXPECT_EQ(DropTrailingDotsAndBlanks(c.component, end), c.component + c.kept) << c.component;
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
