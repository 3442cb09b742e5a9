// The catalogue loader on real archives made by the archive builder: every byte it must
// verify is verified, what lies behind the last record is never read, and malformed or
// hostile archives are refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "archive/catalogue_loader.h"
#include "archive/little_endian.h"
#include "archive/sum64.h"
#include "run/error_state.h"
#include "run/process_state.h"
#include "test_support.h"

namespace {

// Where the header body and each record body of an archive lie in its file.
struct Region {
    size_t start;
    size_t length;
};

struct ArchiveMap {
    Region headerBody;
    std::vector<size_t> recordStarts;
    std::vector<Region> recordBodies;
    size_t end;
};

ArchiveMap MapArchive(const std::vector<unsigned char>& file, size_t offset, size_t headerSize) {
    ArchiveMap map;
    map.headerBody = {offset + PREAMBLE_SIZE, ReadUint32(&file[offset + 4])};
    int32_t count = (int32_t)ReadUint32(&file[offset + PREAMBLE_SIZE + HEADER_BODY_ENTRY_COUNT]);
    size_t position = offset + headerSize;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bodyLength = ReadUint32(&file[position]);
        map.recordStarts.push_back(position);
        map.recordBodies.push_back({position + PREAMBLE_SIZE, bodyLength});
        position += PREAMBLE_SIZE + bodyLength;
    }
    map.end = position;
    return map;
}

class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stubSize = ReadWholeFile(StubPath()).size();
        ASSERT_GT(stubSize, 0u);
        archiveOffset = (DWORD)stubSize;
        scratch =
            MakeScratchDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Loads the bytes as the stub's file; the reader is freed again.
    int Load(const std::vector<unsigned char>& bytes, int32_t* entryCount = nullptr) {
        std::string path = scratch + "archive.exe";
        WriteWholeFile(path, bytes);
        return LoadPath(path, entryCount);
    }

    int LoadPath(const std::string& path, int32_t* entryCount = nullptr) {
        ArchiveReader* reader = CreateArchiveReader();
        int result = LoadCatalogueFromFile(reader, path.c_str());
        if (entryCount != nullptr) {
            *entryCount = reader->header->entryCount;
        }
        FreeArchiveReader(reader);
        return result;
    }

    // The header size of a fixture: where its first record starts behind the offset.
    size_t FirstRecord(const std::vector<unsigned char>& file) {
        ArchiveReader* reader = CreateArchiveReader();
        std::string path = scratch + "probe.exe";
        WriteWholeFile(path, file);
        EXPECT_EQ(LoadCatalogueFromFile(reader, path.c_str()), 1);
        size_t first = (size_t)(reader->catalogue[0].dataOffset - stubSize - PREAMBLE_SIZE -
                                RECORD_FIXED_SIZE - strlen(reader->catalogue[0].name));
        FreeArchiveReader(reader);
        return first;
    }

    // Recomputes the checksum of the record that starts at the position.
    static void ResealRecord(std::vector<unsigned char>& file, size_t start) {
        uint32_t length = ReadUint32(&file[start]);
        WriteUint64(&file[start + 8], Sum64(&file[start + PREAMBLE_SIZE], length));
    }

    void ResealHeader(std::vector<unsigned char>& file) {
        uint32_t length = ReadUint32(&file[stubSize + 4]);
        WriteUint64(&file[stubSize + 8], Sum64(&file[stubSize + PREAMBLE_SIZE], length));
    }

    // The file with record i's name replaced: the body is laid anew around the same data,
    // with its length and checksum, and the records behind it move.
    std::vector<unsigned char> Renamed(const std::vector<unsigned char>& file, size_t i,
                                       const std::string& name) {
        ArchiveMap map = MapArchive(file, stubSize, FirstRecord(file));
        size_t start = map.recordStarts[i];
        const unsigned char* body = &file[start + PREAMBLE_SIZE];
        uint32_t oldNameLength = body[RECORD_BODY_NAME_LENGTH];
        uint32_t flags = ReadUint32(body + RECORD_BODY_FLAGS);
        uint64_t data = ReadUint32(body + RECORD_BODY_PACKED_SIZE);
        if ((flags & ENTRY_COMPRESSED) == 0) {
            data += ReadUint32(body + RECORD_BODY_EXPANDED_SIZE);
        }
        std::vector<unsigned char> newBody(body, body + RECORD_FIXED_SIZE);
        newBody[RECORD_BODY_NAME_LENGTH] = (unsigned char)name.size();
        newBody.insert(newBody.end(), name.begin(), name.end());
        const unsigned char* oldData = body + RECORD_FIXED_SIZE + oldNameLength;
        newBody.insert(newBody.end(), oldData, oldData + data);
        newBody.resize((newBody.size() + 7) & ~(size_t)7, 0);
        std::vector<unsigned char> preamble(PREAMBLE_SIZE, 0);
        WriteUint32(&preamble[0], (uint32_t)newBody.size());
        WriteUint64(&preamble[8], Sum64(newBody.data(), (uint32_t)newBody.size()));
        std::vector<unsigned char> result(file.begin(), file.begin() + start);
        result.insert(result.end(), preamble.begin(), preamble.end());
        result.insert(result.end(), newBody.begin(), newBody.end());
        result.insert(result.end(),
                      file.begin() + map.recordBodies[i].start + map.recordBodies[i].length,
                      file.end());
        return result;
    }

    size_t stubSize = 0;
    std::string scratch;
};

TEST_F(LoaderTest, FixturesLoad) {
    const char* names[] = {"plain.exe", "large.exe", "password.exe"};
    for (const char* name : names) {
        int32_t count = -1;
        EXPECT_EQ(LoadPath(FixturePath(name), &count), 1) << name;
        EXPECT_GT(count, 0) << name;
    }
}

TEST_F(LoaderTest, FillsTheCatalogue) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    std::string path = scratch + "plain.exe";
    WriteWholeFile(path, file);
    ArchiveReader* reader = CreateArchiveReader();
    ASSERT_EQ(LoadCatalogueFromFile(reader, path.c_str()), 1);
    ArchiveHeader* header = reader->header;
    EXPECT_STREQ(header->productLine.text, "Plain product");
    EXPECT_STREQ(header->versionLine.text, "Version 1");
    EXPECT_EQ(header->installerIndex, -1);
    ASSERT_GE(header->entryCount, 1);
    // Every entry's data lies where its record says: behind the preamble, fixed part and name.
    size_t headerSize = FirstRecord(file);
    ArchiveMap map = MapArchive(file, stubSize, headerSize);
    ASSERT_EQ(map.recordStarts.size(), (size_t)header->entryCount);
    for (int32_t i = 0; i < header->entryCount; ++i) {
        const CatalogEntry& entry = reader->catalogue[i];
        EXPECT_EQ(entry.dataOffset,
                  map.recordStarts[i] + PREAMBLE_SIZE + RECORD_FIXED_SIZE + strlen(entry.name));
    }
    int slot = header->infoIndex[INFO_SLOT_DEFAULT];
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(reader->catalogue[slot].name, "readme.txt");
    FreeArchiveReader(reader);
}

TEST_F(LoaderTest, EveryByteOfHeaderAndRecordBodiesIsVerified) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    ArchiveMap map = MapArchive(file, stubSize, FirstRecord(file));
    std::vector<Region> regions = map.recordBodies;
    regions.push_back(map.headerBody);
    int tried = 0;
    for (const Region& region : regions) {
        for (size_t i = region.start; i < region.start + region.length; ++i) {
            std::vector<unsigned char> changed = file;
            changed[i] ^= 0x01;
            ASSERT_EQ(Load(changed), 0) << "byte " << i << " changed, yet the archive loads";
            ++tried;
        }
    }
    EXPECT_GT(tried, 200);
}

TEST_F(LoaderTest, BytesBehindTheLastRecordAreNeverRead) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    ArchiveMap map = MapArchive(file, stubSize, FirstRecord(file));
    ASSERT_EQ(map.end, file.size());
    std::vector<unsigned char> longer = file;
    for (int i = 0; i < 5000; ++i) {
        longer.push_back((unsigned char)(i * 7));
    }
    EXPECT_EQ(Load(longer), 1);
}

TEST_F(LoaderTest, RecordLongerThanOneReadLoadsAndFailsWhenCut) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("large.exe"));
    ArchiveMap map = MapArchive(file, stubSize, FirstRecord(file));
    bool longRecord = false;
    for (const Region& body : map.recordBodies) {
        longRecord = longRecord || body.length > ARCHIVE_READ_SIZE * 2;
    }
    ASSERT_TRUE(longRecord);
    EXPECT_EQ(Load(file), 1);

    for (const Region& body : map.recordBodies) {
        size_t cuts[] = {body.start + 1, body.start + ARCHIVE_READ_SIZE,
                         body.start + body.length - 1};
        for (size_t cut : cuts) {
            if (cut >= body.start + body.length) {
                continue;
            }
            std::vector<unsigned char> shorter(file.begin(), file.begin() + cut);
            EXPECT_EQ(Load(shorter), 0) << "cut at " << cut;
        }
    }
    // A change deep inside the long body, past the first read, is found too.
    for (const Region& body : map.recordBodies) {
        if (body.length > ARCHIVE_READ_SIZE * 2) {
            std::vector<unsigned char> changed = file;
            changed[body.start + ARCHIVE_READ_SIZE + 12345] ^= 0x80;
            EXPECT_EQ(Load(changed), 0);
        }
    }
}

TEST_F(LoaderTest, RecordBodyLengthHighHalfMustBeZero) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    ArchiveMap map = MapArchive(file, stubSize, FirstRecord(file));
    std::vector<unsigned char> changed = file;
    WriteUint32(&changed[map.recordStarts.back() + 4], 1);
    EXPECT_EQ(Load(changed), 0);
}

TEST_F(LoaderTest, EmptyArchiveLoads) {
    int32_t count = -1;
    EXPECT_EQ(LoadPath(FixturePath("empty.exe"), &count), 1);
    EXPECT_EQ(count, 0);
}

TEST_F(LoaderTest, NegativeEntryCountIsBroken) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("empty.exe"));
    WriteUint32(&file[stubSize + PREAMBLE_SIZE + HEADER_BODY_ENTRY_COUNT], 0xFFFFFFFF);
    ResealHeader(file);
    EXPECT_EQ(Load(file), 0);
}

TEST_F(LoaderTest, StubWithoutArchiveFailsAtTheSizeTest) {
    errorState.errorCode = 12345;
    EXPECT_EQ(LoadPath(StubPath()), 0);
    EXPECT_EQ(errorState.errorCode, 12345);

    // 16 bytes behind the stub are still too few.
    std::vector<unsigned char> file = ReadWholeFile(StubPath());
    file.resize(file.size() + PREAMBLE_SIZE, 'A');
    EXPECT_EQ(Load(file), 0);
    EXPECT_EQ(errorState.errorCode, 12345);
}

TEST_F(LoaderTest, MissingFileRecordsTheOpenError) {
    errorState.errorCode = 0;
    EXPECT_EQ(LoadPath(scratch + "no such file.exe"), 0);
    EXPECT_EQ(errorState.errorCode, ERROR_FILE_NOT_FOUND);
}

TEST_F(LoaderTest, NamesThatLeaveTheTargetFolderMakeTheArchiveBroken) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    ArchiveMap map = MapArchive(file, stubSize, FirstRecord(file));
    // Overwrite the start of the first record's name with a hostile one of the same length.
    size_t start = map.recordStarts[0];
    size_t nameAt = start + PREAMBLE_SIZE + RECORD_BODY_NAME;
    uint32_t nameLength = file[start + PREAMBLE_SIZE + RECORD_BODY_NAME_LENGTH];
    ASSERT_GE(nameLength, 4u);
    const char* hostile[] = {"..\\", "../", "\\", "/", "C:", "\\\\"};
    for (const char* prefix : hostile) {
        std::vector<unsigned char> changed = file;
        memcpy(&changed[nameAt], prefix, strlen(prefix));
        ResealRecord(changed, start);
        EXPECT_EQ(Load(changed), 0) << prefix;
    }
    // The same resealing with a harmless name still loads, so the refusals above are real.
    std::vector<unsigned char> harmless = file;
    harmless[nameAt] = 'Z';
    ResealRecord(harmless, start);
    EXPECT_EQ(Load(harmless), 1);
}

TEST_F(LoaderTest, ArchiveInAFileOfFourGibibytesIsFound) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    std::string path = scratch + "huge.exe";
    WriteWholeFile(path, file);
    // Past 4 GiB the low 32 bits of the size are just 8 above the offset; only the whole
    // size tells that the archive is there. The file is sparse behind the last record.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = 0x100000000LL + (LONGLONG)stubSize + 8;
    ASSERT_TRUE(SetFilePointerEx(handle, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(handle));
    CloseHandle(handle);
    EXPECT_EQ(LoadPath(path), 1);
    DeleteFileA(path.c_str());
}

TEST_F(LoaderTest, DeviceNamesMakeTheArchiveBroken) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    const char* devices[] = {
        "nul.txt",     "COM1",    "aux.c",   "con",  "prn.log",        "lpt9",         "CONIN$",
        "CONOUT$",     "Com1",    "nUl",     "con.", "con ",           "aux. .",       "nul .txt",
        "LPT0.tar.gz", "COM\xB9", "lpt\xB3", "cOm0", "docs\\com1.txt", "a\\prn\\b.txt"};
    for (const char* name : devices) {
        EXPECT_EQ(Load(Renamed(file, 0, name)), 0) << name;
    }
    // Names that only look like devices stay ordinary names.
    const char* ordinary[] = {"console", "com10", "lpt", "nul_x", "xcon", "docs\\auxiliary"};
    for (const char* name : ordinary) {
        EXPECT_EQ(Load(Renamed(file, 0, name)), 1) << name;
    }
}

// The record's flags set to the given ones, resealed.
std::vector<unsigned char> WithFlags(std::vector<unsigned char> file, size_t start,
                                     uint32_t flags) {
    WriteUint32(&file[start + PREAMBLE_SIZE + RECORD_BODY_FLAGS], flags);
    uint32_t length = ReadUint32(&file[start]);
    WriteUint64(&file[start + 8], Sum64(&file[start + PREAMBLE_SIZE], length));
    return file;
}

TEST_F(LoaderTest, NamesWindowsCannotCreateMakeTheArchiveBroken) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    const std::string refused[] = {
        "a*b",       "what?",   "<in",     "out>",   "say\"so\"", "pipe|d",
        "docs\\a|b", "ctl\x01", "ctl\x1f", "tab\tx", "dir/f",     "dir/",
        "a\\",       "a\\.",    "a\\ ",    "",       ".",         " ",
        "a \\b",     "a.\\b",   "a\\.\\b", "a\\\\b", "x..\\y",    std::string("\0later", 6)};
    for (const std::string& name : refused) {
        EXPECT_EQ(Load(Renamed(file, 0, name)), 0) << name;
    }
    // A last component that ends in dots or blanks is written under the name without them,
    // so it loads; verify looks for the member it then meets.
    const char* accepted[] = {"x.", "docs\\x .", ".hidden", "a.b\\c", " lead"};
    for (const char* name : accepted) {
        EXPECT_EQ(Load(Renamed(file, 0, name)), 1) << name;
    }
}

TEST_F(LoaderTest, AFolderMemberNamedAsTheTargetItselfIsBroken) {
    // A folder member named "" or "." would give the target folder its attributes.
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    ArchiveMap map = MapArchive(file, stubSize, FirstRecord(file));
    size_t first = map.recordStarts[0];
    EXPECT_EQ(Load(WithFlags(file, first, ENTRY_DIRECTORY)), 1);
    for (const char* name : {"", "."}) {
        std::vector<unsigned char> renamed = Renamed(file, 0, name);
        EXPECT_EQ(Load(WithFlags(renamed, first, ENTRY_DIRECTORY)), 0) << name;
        EXPECT_EQ(Load(WithFlags(renamed, first, ENTRY_DIRECTORY | ENTRY_HIDDEN)), 0) << name;
    }
}

TEST_F(LoaderTest, AnAllZeroRecordIsBroken) {
    // The smallest body, all zeros, sums to its checksum of 0: a file member without a name.
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    ArchiveMap map = MapArchive(file, stubSize, FirstRecord(file));
    const uint32_t smallestBody = SMALLEST_RECORD_SIZE - PREAMBLE_SIZE;
    std::vector<unsigned char> zeroed(file.begin(), file.begin() + map.recordStarts.back());
    std::vector<unsigned char> record(SMALLEST_RECORD_SIZE, 0);
    WriteUint32(&record[0], smallestBody);
    zeroed.insert(zeroed.end(), record.begin(), record.end());
    EXPECT_EQ(Load(zeroed), 0);
    // The same record with a one-byte name and its checksum loads.
    std::vector<unsigned char> named = zeroed;
    size_t body = map.recordStarts.back() + PREAMBLE_SIZE;
    named[body + RECORD_BODY_NAME_LENGTH] = 1;
    named[body + RECORD_BODY_NAME] = 'z';
    WriteUint64(&named[map.recordStarts.back() + 8], Sum64(&named[body], smallestBody));
    EXPECT_EQ(Load(named), 1);
}

TEST_F(LoaderTest, EveryByteTheWriterTakesLiesInsideTheCheckedBody) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    ArchiveMap map = MapArchive(file, stubSize, FirstRecord(file));
    ASSERT_GE(map.recordStarts.size(), 2u);
    size_t last = map.recordStarts.back();
    const Region& lastBody = map.recordBodies.back();
    ASSERT_GT(lastBody.length, RECORD_FIXED_SIZE + 8);

    // An interrupted pack: the last record's preamble still zero and its body cut short.
    std::vector<unsigned char> interrupted(file.begin(), file.begin() + lastBody.start + 30);
    std::fill(interrupted.begin() + last, interrupted.begin() + last + PREAMBLE_SIZE, 0);
    EXPECT_EQ(Load(interrupted), 0);
    // The same zero preamble in front of the whole body.
    std::vector<unsigned char> zeroed = file;
    std::fill(zeroed.begin() + last, zeroed.begin() + last + PREAMBLE_SIZE, 0);
    EXPECT_EQ(Load(zeroed), 0);

    // Size words that reach past the body, resealed so that the checksum holds.
    std::vector<unsigned char> longer = file;
    WriteUint32(&longer[lastBody.start + RECORD_BODY_PACKED_SIZE], (uint32_t)lastBody.length);
    WriteUint32(&longer[lastBody.start + RECORD_BODY_EXPANDED_SIZE], 0);
    WriteUint32(&longer[lastBody.start + RECORD_BODY_FLAGS], 0);
    ResealRecord(longer, last);
    EXPECT_EQ(Load(longer), 0);
    // Stored words that add up past 32 bits can never lie in a body below 4 GiB.
    std::vector<unsigned char> wrapped = longer;
    WriteUint32(&wrapped[lastBody.start + RECORD_BODY_PACKED_SIZE], 0xFFFFFFFF);
    WriteUint32(&wrapped[lastBody.start + RECORD_BODY_EXPANDED_SIZE], 2);
    ResealRecord(wrapped, last);
    EXPECT_EQ(Load(wrapped), 0);

    // A body of odd length sums to 0 in its last piece: with checksum 0 it used to pass.
    std::vector<unsigned char> odd = file;
    WriteUint32(&odd[last], (uint32_t)lastBody.length - 1);
    WriteUint64(&odd[last + 8], 0);
    EXPECT_EQ(Load(odd), 0);

    // The unchanged file loads, so each refusal above is the change's own.
    EXPECT_EQ(Load(file), 1);
}

TEST_F(LoaderTest, MoreMembersThanTheFileCanHoldIsBrokenAtOnce) {
    std::vector<unsigned char> file = ReadWholeFile(FixturePath("plain.exe"));
    int32_t count = (int32_t)ReadUint32(&file[stubSize + PREAMBLE_SIZE + HEADER_BODY_ENTRY_COUNT]);
    const int32_t claims[] = {15000000, 13000000, 0x7FFFFFFF, count + 1000};
    for (int32_t claim : claims) {
        std::vector<unsigned char> changed = file;
        WriteUint32(&changed[stubSize + PREAMBLE_SIZE + HEADER_BODY_ENTRY_COUNT], (uint32_t)claim);
        ResealHeader(changed);
        // No catalogue is asked for: the code stays the seek's, not the allocation's.
        errorState.errorCode = 12345;
        EXPECT_EQ(Load(changed), 0) << claim;
        EXPECT_EQ(errorState.errorCode, 0) << claim;
    }
}

} // namespace
