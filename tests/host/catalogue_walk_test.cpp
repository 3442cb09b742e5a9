// The catalogue walk on the host, through the memory source, over archives made by the
// archive builder (the walk target's seeds: a one-byte stub, then the archive): they load,
// and a change or a cut anywhere in a record that takes two or three reads is found.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/block_memory.h"
#include "archive/catalogue_walk.h"
#include "archive/header_parser.h"
#include "archive/little_endian.h"
#include "archive/memory_source.h"
#include "archive/sum64.h"

namespace {

// Runs the catalogue walk over seed archives held in memory and checks what it loads, or where and
// why it stops. ReadSeed fetches the bytes, Walk runs the whole walk in its constructor, and the
// tests then look at its result, report and catalogue. RecordStart turns an entry's data offset
// back into the position of its record, so that tests can aim a change at a chosen byte. Where a
// change should get past the checksum, the test seals the record or header again after making it.
const uint64_t SEED_ARCHIVE_START = 1;
const uint32_t WESTERN = 1252;

// An unreadable seed is recorded as a failure and comes back empty, because a function that
// returns a value cannot use the ASSERT macros. The walk over the empty bytes then fails in the
// test as well.
std::vector<unsigned char> ReadSeed(const std::string& name) {
    std::string path = std::string(DROVEX_SOURCE_DIR) + "/tests/fuzz/corpus/catalogue_walk/" + name;
    std::vector<unsigned char> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return bytes;
    }
    int c;
    while ((c = fgetc(file)) != EOF) {
        bytes.push_back((unsigned char)c);
    }
    fclose(file);
    return bytes;
}

// One finished walk and the memory it allocated. The source and memory file live only as long as
// the constructor, so afterwards only the reader's header and catalogue are used. The destructor
// frees the blocks, so build a Walk in place and do not copy it.
struct Walk {
    ArchiveReader* reader;
    int result;
    WalkReport report;

    explicit Walk(const std::vector<unsigned char>& bytes) {
        // Zeroed memory leaves the catalogue pointer null until the walk runs.
        reader = (ArchiveReader*)AllocateZeroed(sizeof(ArchiveReader));
        reader->header = CreateArchiveHeader();
        ArchiveSource source;
        MemoryFile memory;
        OpenMemorySource(&source, &memory, bytes.data(), bytes.size(), SEED_ARCHIVE_START, WESTERN);
        result = WalkCatalogueReporting(reader, &source, &report);
    }
    ~Walk() {
        // The catalogue and header are reached through the reader, so the reader has to go last.
        FreeBlock(reader->catalogue);
        FreeArchiveHeader(reader->header);
        FreeBlock(reader);
    }
};

TEST(WalkCatalogue, BuilderArchivesLoad) {
    // Some sizes are chosen for the read limits. Member "b" has a body of 21 + 1 + 32738 = 32760
    // bytes, one word more than the 32752 the first read holds. Member "c" has 21 + 1 + 65498 =
    // 65520, which is 32768 more.
    struct Case {
        const char* seed;
        int32_t entries;
        const char* lastName;
        uint64_t lastSize;
    } cases[] = {
        {"plain", 5, "readme.txt", 16},
        {"password", 5, "readme.txt", 16},
        {"compressed", 5, "readme.txt", 16},
        {"long-record", 1, "long.bin", 40000},
        {"read-ends", 2, "b", 32738},
        {"two-reads", 1, "c", 65498},
        {"empty", 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = ReadSeed(c.seed);
        Walk walk(bytes);
        ASSERT_EQ(walk.result, 1) << c.seed;
        ASSERT_EQ(walk.reader->header->entryCount, c.entries) << c.seed;
        // Without entries there is no last one, and the index below would be -1.
        if (c.entries == 0) {
            continue;
        }
        const CatalogEntry& last = walk.reader->catalogue[c.entries - 1];
        EXPECT_STREQ(last.name, c.lastName) << c.seed;
        EXPECT_EQ(MemberFileSize(&last), c.lastSize) << c.seed;
        // The archive ends with the last member's data and the padding to a whole word.
        uint64_t dataEnd = last.dataOffset + MemberDataSize(&last);
        EXPECT_LE(dataEnd, bytes.size()) << c.seed;
        EXPECT_LT(bytes.size() - dataEnd, RECORD_BODY_ALIGNMENT) << c.seed;
    }
    std::vector<unsigned char> plain = ReadSeed("plain");
    Walk walk(plain);
    ASSERT_EQ(walk.result, 1);
    const CatalogEntry& readme = walk.reader->catalogue[4];
    // Data offsets count from the first byte of the file, stub included, so they index the seed
    // directly.
    EXPECT_EQ(std::string(plain.begin() + readme.dataOffset,
                          plain.begin() + readme.dataOffset + readme.packedSize),
              "Read me first.\r\n");
}

// A record is its preamble, the fixed fields, the name and then the data, so going back over the
// first three gives its start. For "readme.txt" that is 21 + 10 + 16 = 47 bytes before the data.
uint64_t RecordStart(const CatalogEntry& entry) {
    return entry.dataOffset - RECORD_FIXED_SIZE - strlen(entry.name) - PREAMBLE_SIZE;
}

// The report names the record the walk stopped at and why, for the host tools' messages.
TEST(WalkCatalogue, ReportsWhereAndWhyItStops) {
    std::vector<unsigned char> plain = ReadSeed("plain");
    Walk whole(plain);
    ASSERT_EQ(whole.result, 1);
    EXPECT_EQ(whole.report.cause, WALK_COMPLETE);
    uint64_t starts[5];
    for (int i = 0; i < 5; ++i) {
        starts[i] = RecordStart(whole.reader->catalogue[i]);
    }
    // Each case cuts the plain archive to length and may change one byte. Index -1 stands for a
    // stop at the header. Byte 4 of a preamble belongs to the upper half of the body length, so a
    // 1 there adds 4 GiB. The name cases count back from the data: 10 before it is the first
    // letter of "readme.txt", 1 before it the last.
    struct Case {
        const char* label;
        uint64_t length;
        uint64_t changeAt;
        unsigned char value;
        WalkCause cause;
        int32_t index;
    } cases[] = {
        {"no archive", SEED_ARCHIVE_START + PREAMBLE_SIZE, 0, 0, WALK_NO_ARCHIVE, -1},
        {"magic", plain.size(), SEED_ARCHIVE_START + 3, '4', WALK_HEADER_INVALID, -1},
        {"data of the third", plain.size(), whole.reader->catalogue[2].dataOffset, 0x7E,
         WALK_CHECKSUM_MISMATCH, 2},
        {"high half of the second", plain.size(), starts[1] + 4, 1, WALK_RECORD_TOO_LONG, 1},
        {"cut in the last body", plain.size() - 3, 0, 0, WALK_FILE_ENDS_IN_BODY, 4},
        {"cut in the last preamble", starts[4] + 8, 0, 0, WALK_RECORD_CUT_OFF, 4},
        {"parent folder", plain.size(), whole.reader->catalogue[4].dataOffset - 10, '\\',
         WALK_NAME_UNSAFE, 4},
        // The name is refused before the checksum is summed.
        {"star", plain.size(), whole.reader->catalogue[4].dataOffset - 2, '*', WALK_NAME_UNSAFE, 4},
        {"slash", plain.size(), whole.reader->catalogue[4].dataOffset - 2, '/', WALK_NAME_UNSAFE,
         4},
        {"control byte", plain.size(), whole.reader->catalogue[4].dataOffset - 2, 0x1F,
         WALK_NAME_UNSAFE, 4},
        {"ends in a separator", plain.size(), whole.reader->catalogue[4].dataOffset - 1, '\\',
         WALK_NAME_UNSAFE, 4},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes(plain.begin(), plain.begin() + c.length);
        // Byte 0 is the stub, which no case changes, so 0 can mean that nothing is changed.
        if (c.changeAt != 0) {
            bytes[c.changeAt] = c.value;
        }
        Walk walk(bytes);
        EXPECT_EQ(walk.result, 0) << c.label;
        EXPECT_EQ(walk.report.cause, c.cause) << c.label;
        EXPECT_EQ(walk.report.recordIndex, c.index) << c.label;
        EXPECT_EQ(walk.report.recordPosition, c.index < 0 ? SEED_ARCHIVE_START : starts[c.index])
            << c.label;
    }
}

// The one-member seed "two-reads" with its stored member grown to dataSize bytes (a length
// that fills a body of whole words), its record resealed.
std::vector<unsigned char> GrowOnlyMember(const std::vector<unsigned char>& seed,
                                          uint32_t dataSize) {
    // Walking the seed first gives the offsets of its only record. Everything before the data is
    // kept, the archive header included, which stays valid because the number of entries does not
    // change.
    Walk walk(seed);
    EXPECT_EQ(walk.result, 1);
    const CatalogEntry& entry = walk.reader->catalogue[0];
    uint64_t recordStart = RecordStart(entry);
    uint64_t bodyStart = recordStart + PREAMBLE_SIZE;
    uint32_t bodyLength = (uint32_t)(entry.dataOffset - bodyStart) + dataSize;
    EXPECT_EQ(bodyLength % RECORD_BODY_ALIGNMENT, 0u);
    std::vector<unsigned char> grown(seed.begin(), seed.begin() + entry.dataOffset);
    for (uint32_t i = 0; i < dataSize; ++i) {
        grown.push_back((unsigned char)(i * 7 + i / 251));
    }
    WriteUint32(&grown[bodyStart + RECORD_BODY_PACKED_SIZE], dataSize);
    // The size of a stored member is the sum of both words, so this one must be 0 for packedSize
    // to be the whole length.
    WriteUint32(&grown[bodyStart + RECORD_BODY_EXPANDED_SIZE], 0);
    WriteUint32(&grown[recordStart], bodyLength);
    // The sum covers the size words in the body, so it is taken after they are written.
    WriteUint64(&grown[recordStart + 8], Sum64(&grown[bodyStart], bodyLength));
    return grown;
}

TEST(WalkCatalogue, FindsChangesAndCutsAtTheEndsOfEveryRead) {
    std::vector<std::vector<unsigned char>> archives = {ReadSeed("read-ends"),
                                                        ReadSeed("two-reads")};
    // A member whose body takes the first read and two further ones, the last of them short.
    const uint32_t nameBytes = RECORD_FIXED_SIZE + 1;
    // The data length that fills the first read, a whole second one and 4096 bytes of a third,
    // once the fixed fields and the one-letter name are taken off. The term added below rounds the
    // body up to whole words, and its outer % 8 turns a padding of 8 into 0.
    const uint32_t threeReads =
        ARCHIVE_READ_SIZE - PREAMBLE_SIZE + CHECKSUM_READ_SIZE + 4096 - nameBytes;
    archives.push_back(
        GrowOnlyMember(archives[1], threeReads + (8 - (threeReads + nameBytes) % 8) % 8));
    for (size_t a = 0; a < archives.size(); ++a) {
        const std::vector<unsigned char>& bytes = archives[a];
        Walk whole(bytes);
        ASSERT_EQ(whole.result, 1) << "archive " << a;
        for (int32_t i = 0; i < whole.reader->header->entryCount; ++i) {
            const CatalogEntry& entry = whole.reader->catalogue[i];
            uint64_t bodyStart = entry.dataOffset - RECORD_FIXED_SIZE - strlen(entry.name);
            // These members fill their bodies: no padding behind the data.
            uint64_t bodyEnd = entry.dataOffset + MemberDataSize(&entry);
            // The first read holds the preamble and 32752 body bytes, each further one
            // CHECKSUM_READ_SIZE.
            uint64_t firstPiece = ARCHIVE_READ_SIZE - PREAMBLE_SIZE;
            // The first and last body byte of each read, where a piece summed twice or left out
            // would show. In a short body some places lie behind the end and are skipped: "b" has
            // 32760 bytes, so only offsets 0, 32751, 32752 and 32759 are tried.
            uint64_t places[] = {bodyStart,
                                 bodyStart + firstPiece - 1,
                                 bodyStart + firstPiece,
                                 bodyStart + firstPiece + CHECKSUM_READ_SIZE - 1,
                                 bodyStart + firstPiece + CHECKSUM_READ_SIZE,
                                 bodyEnd - 1};
            for (uint64_t place : places) {
                if (place >= bodyEnd) {
                    continue;
                }
                std::vector<unsigned char> changed = bytes;
                // One flipped bit changes its word by a power of two, so the 64-bit sum cannot
                // stay the same.
                changed[place] ^= 0x01;
                EXPECT_EQ(Walk(changed).result, 0)
                    << "archive " << a << " byte " << place << " changed";
                std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + place);
                EXPECT_EQ(Walk(cut).result, 0) << "archive " << a << " cut before byte " << place;
            }
        }
    }
}

// Each record takes at least 40 bytes, so the bytes behind the header bound the count.
TEST(WalkCatalogue, CountsMoreRecordsThanTheBytesCanHoldAreRefusedAtTheHeader) {
    // Room for two smallest records: 16 bytes of preamble and a body of 24, which is 21 fixed
    // bytes and at least one more, rounded up to whole words. A count of 3 would need 120 bytes.
    const uint32_t recordBytes = 80;
    struct Case {
        int32_t count;
        bool refusedAtTheHeader;
    } cases[] = {
        {2, false},
        {3, true},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = ReadSeed("empty");
        const size_t body = SEED_ARCHIVE_START + PREAMBLE_SIZE;
        uint32_t bodyLength = ReadUint32(&bytes[SEED_ARCHIVE_START + HEADER_OFFSET_BODY_LENGTH]);
        WriteUint32(&bytes[body + HEADER_BODY_ENTRY_COUNT], (uint32_t)c.count);
        // The count lies in the summed body. Without a new checksum the header would be refused
        // for that, and the count never judged.
        WriteUint64(&bytes[SEED_ARCHIVE_START + HEADER_OFFSET_CHECKSUM],
                    Sum64(&bytes[body], bodyLength));
        bytes.resize(bytes.size() + recordBytes, 0);
        Walk walk(bytes);
        EXPECT_EQ(walk.result, 0) << c.count;
        EXPECT_EQ(walk.report.cause == WALK_ENTRY_COUNT_INVALID, c.refusedAtTheHeader) << c.count;
        // A count that fits goes on to its first record, here one of zeros.
        EXPECT_EQ(walk.report.recordIndex, c.refusedAtTheHeader ? -1 : 0) << c.count;
    }
}

} // namespace
