// The two views of the main dialog's text area: which information text a language gets,
// how much of it is read, and the exact lines of the detailed list with its cut mark.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "archive/block_memory.h"
#include "test_support.h"
#include "ui/view_texts.h"
#include "run/interface_calls.h"

namespace {

// A catalogue in memory; the archive file, where a test needs one, is a scratch file.
struct Catalogue {
    ArchiveHeader header = {};
    std::vector<CatalogEntry> entries;
    ArchiveReader reader = {};

    // The main dialog, which builds the views, has the window library bound first.
    Catalogue() {
        BindInterfaceCalls();
        for (int32_t& slot : header.infoIndex) {
            slot = -1;
        }
        header.installerIndex = -1;
        reader.header = &header;
        reader.archiveHandle = INVALID_HANDLE_VALUE;
    }

    void Add(const char* name, uint32_t packed, uint32_t expanded, uint32_t flags,
             uint64_t stamp = 0) {
        CatalogEntry entry = {};
        lstrcpynA(entry.name, name, sizeof entry.name);
        entry.packedSize = packed;
        entry.expandedSize = expanded;
        entry.flags = flags;
        entry.timeStamp = stamp;
        entries.push_back(entry);
        header.entryCount = (int32_t)entries.size();
        reader.catalogue = entries.data();
    }
};

// The UTC FILETIME whose local calendar time is the given one.
uint64_t StampOfLocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
    SYSTEMTIME calendar = {};
    calendar.wYear = year;
    calendar.wMonth = month;
    calendar.wDay = day;
    calendar.wHour = hour;
    calendar.wMinute = minute;
    FILETIME local;
    FILETIME utc;
    SystemTimeToFileTime(&calendar, &local);
    LocalFileTimeToFileTime(&local, &utc);
    return ((uint64_t)utc.dwHighDateTime << 32) | utc.dwLowDateTime;
}

std::string BuildList(const Catalogue& catalogue) {
    std::vector<char> block(LIST_TEXT_SIZE, 0);
    BuildDetailedList(&catalogue.reader, block.data(), "File(s)",
                      "free disk space required for expansion.");
    return std::string(block.data());
}

TEST(ChooseInformationText, Table) {
    struct Case {
        int32_t defaultSlot;
        int32_t japaneseSlot;
        uint16_t language;
        int32_t chosen;
    } cases[] = {
        {0, 1, 17, 1},    {0, 1, 9, 0},
        {0, 1, 0x411, 0}, // only the plain primary language 17 is Japanese
        {0, -1, 17, 0},   {-1, 1, 9, -1},
        {-1, -1, 17, -1}, {0, 7, 17, 0}, // a Japanese slot beyond the catalogue counts as unset
        {5, -1, 9, -1},                  // so does a default slot beyond it
        {-3, -1, 9, -1},
    };
    for (const Case& c : cases) {
        Catalogue catalogue;
        catalogue.Add("a.txt", 1, 0, 0);
        catalogue.Add("b.txt", 1, 0, 0);
        catalogue.header.infoIndex[0] = c.defaultSlot;
        catalogue.header.infoIndex[1] = c.japaneseSlot;
        EXPECT_EQ(ChooseInformationText(&catalogue.header, c.language), c.chosen)
            << c.defaultSlot << "/" << c.japaneseSlot << " language " << c.language;
    }
}

TEST(DetailedList, ExactLines) {
    Catalogue catalogue;
    catalogue.Add("docs", 0, 0, ENTRY_DIRECTORY);
    catalogue.Add("docs\\readme.txt", 100, 28, 0, StampOfLocalTime(2006, 1, 2, 3, 4));
    catalogue.Add("big.bin", 1234567890, 0, 0, StampOfLocalTime(1999, 12, 31, 23, 59));
    catalogue.Add("packed.dat", 100, 28, ENTRY_COMPRESSED, StampOfLocalTime(2020, 7, 8, 9, 10));
    std::string expected = "4 File(s)\r\n"
                           "        <DIR> ****-**-** **:** docs\r\n"
                           "          128 2006-01-02 03:04 docs\\readme.txt\r\n"
                           "   1234567890 1999-12-31 23:59 big.bin\r\n"
                           "           28 2020-07-08 09:10 packed.dat\r\n"
                           "\r\n   1234568046 Bytes free disk space required for expansion.";
    EXPECT_EQ(BuildList(catalogue), expected);
}

TEST(DetailedList, EmptyArchive) {
    Catalogue catalogue;
    EXPECT_EQ(BuildList(catalogue),
              "0 File(s)\r\n\r\n            0 Bytes free disk space required for expansion.");
}

TEST(DetailedList, TotalPastThirtyTwoBits) {
    Catalogue catalogue;
    catalogue.Add("a", 0xFFFFFFFF, 0xFFFFFFFF, 0);
    catalogue.Add("folder", 3, 0, ENTRY_DIRECTORY); // a directory's words count too
    std::string list = BuildList(catalogue);
    EXPECT_NE(list.find("   8589934590 "), std::string::npos) << list;
    EXPECT_NE(list.find("\r\n   8589934593 Bytes "), std::string::npos) << list;
}

TEST(DetailedList, CutMarkAfterTheLimitYetTheTotalCountsEveryMember) {
    Catalogue catalogue;
    const int members = 300;
    std::string name(200, 'n');
    for (int i = 0; i < members; ++i) {
        catalogue.Add(name.c_str(), 10, 0, 0, StampOfLocalTime(2001, 2, 3, 4, 5));
    }
    std::string list = BuildList(catalogue);
    ASSERT_LT(list.size(), (size_t)LIST_TEXT_SIZE);
    size_t cut = list.find("...\r\n");
    ASSERT_NE(cut, std::string::npos);
    // The mark follows the first line that carried the text past the limit.
    EXPECT_GT(cut, (size_t)LIST_CUT_POSITION);
    size_t line = 13 + 1 + 16 + 1 + 200 + 2;
    EXPECT_LE(cut, (size_t)LIST_CUT_POSITION + line);
    EXPECT_EQ(list.substr(cut), "...\r\n\r\n         3000 Bytes free disk space required for "
                                "expansion.");
    EXPECT_EQ(list.substr(0, 11), "300 File(s)");
}

// The information text through a real file handle: a stored member of the given size.
std::string ShowInformation(uint32_t size, uint32_t flags, uint32_t expanded = 0) {
    std::string directory = MakeScratchDirectory("information" + std::to_string(size));
    std::string path = directory + "archive.bin";
    std::vector<unsigned char> bytes(100 + size + 10, 'z');
    for (uint32_t i = 0; i < size; ++i) {
        bytes[100 + i] = (unsigned char)('a' + i % 26);
    }
    WriteWholeFile(path, bytes);
    Catalogue catalogue;
    catalogue.Add("info.txt", size, expanded, flags);
    catalogue.entries[0].dataOffset = 100;
    catalogue.header.infoIndex[0] = 0;
    catalogue.reader.archiveHandle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, 0, nullptr);
    // The text goes to the cache whether or not a text area is there to show it.
    EXPECT_EQ(ShowInformationText(&catalogue.reader, nullptr), 1);
    std::string shown(strlen(catalogue.reader.infoText), 0);
    memcpy(&shown[0], catalogue.reader.infoText, shown.size());
    FreeBlock(catalogue.reader.infoText);
    CloseHandle(catalogue.reader.archiveHandle);
    return shown;
}

TEST(InformationText, LengthRules) {
    EXPECT_EQ(ShowInformation(15, 0).size(), 15u);
    EXPECT_EQ(ShowInformation(32768, 0).size(), 32768u);
    EXPECT_EQ(ShowInformation(32769, 0).size(), 32767u);
    // A stored member's two words add up; a compressed one shows expandedSize raw bytes.
    EXPECT_EQ(ShowInformation(10, 0, 5).size(), 15u);
    EXPECT_EQ(ShowInformation(40, ENTRY_COMPRESSED, 12), "abcdefghijkl");
}

TEST(InformationText, NoneNamedDoesNothing) {
    Catalogue catalogue;
    catalogue.Add("a.txt", 1, 0, 0);
    EXPECT_EQ(ShowInformationText(&catalogue.reader, nullptr), 0);
    EXPECT_EQ(catalogue.reader.infoText, nullptr);
}

TEST(DetailedList, TextEndingExactlyAtTheLimitTakesOneLineMore) {
    // 308 members of 72-byte names: the count line and 307 member lines of 105 bytes end
    // exactly at the limit, which is not past it, so line 308 comes before the mark.
    Catalogue catalogue;
    const int members = 308;
    std::string name(72, 'n');
    for (int i = 0; i < members; ++i) {
        catalogue.Add(name.c_str(), 10, 0, 0, StampOfLocalTime(2001, 2, 3, 4, 5));
    }
    std::string list = BuildList(catalogue);
    size_t line = 13 + 1 + 16 + 1 + 72 + 2;
    ASSERT_EQ(13 + 307 * line, (size_t)LIST_CUT_POSITION);
    size_t cut = list.find("...\r\n");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(cut, 13 + 308 * line);
    EXPECT_EQ(list.substr(cut - line),
              "           10 2001-02-03 04:05 " + name +
                  "\r\n...\r\n\r\n         3080 Bytes free disk space required for expansion.");
}

} // namespace
