// ParseHeader and ParseRecordBody on header and record bytes built here field by field.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive/block_memory.h"
#include "archive/header_parser.h"
#include "archive/little_endian.h"
#include "archive/password.h"
#include "archive/sum64.h"

namespace {

// Builds header and record bytes field by field and checks what the parsers read from them or
// refuse. A test changes a HeaderFields or the bytes BuildHeader makes from it, then parses them
// into a fresh header owned by a HeaderHolder. ParseHeader gives the header's size, or 0 for a
// refusal. A change inside the body needs ResealChecksum afterwards, unless the checksum itself is
// on trial. The record tests do the same with BuildRecordBody, and the last one checks whether a
// body is long enough for its name and data.
struct HeaderFields {
    int32_t entryCount = 2;
    int32_t infoIndex[INFO_SLOT_COUNT] = {0, 1, -1, -1, -1, -1, -1, -1, -1, -1};
    uint16_t language = 17;
    int32_t installerIndex = 1;
    std::string parameters = "/quiet";
    std::string product = "Product";
    std::string version = "Version 1.0";
    unsigned char passwordType = PASSWORD_TYPE_NONE;
    std::string password;
};

// Texts are stored as a 16-bit length and the characters, with no terminator, so the next field
// follows directly.
void AppendText(std::vector<unsigned char>& body, const std::string& text) {
    unsigned char length[2];
    WriteUint16(length, (uint16_t)text.size());
    body.insert(body.end(), length, length + 2);
    body.insert(body.end(), text.begin(), text.end());
}

// The fixed fields go to their offsets in the first 56 bytes, and the rest is appended in the
// order the parser reads it. The default fields take 56 + 8 + 9 + 13 + 1 = 87 body bytes, padded
// to 88, so the header has 104.
std::vector<unsigned char> BuildHeader(const HeaderFields& f) {
    std::vector<unsigned char> body(HEADER_BODY_TEXTS, 0);
    WriteUint32(&body[HEADER_BODY_LEAD_WORD], 0x12345678);
    WriteUint32(&body[HEADER_BODY_ENTRY_COUNT], (uint32_t)f.entryCount);
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        WriteUint32(&body[HEADER_BODY_INFO_INDEX + 4 * slot], (uint32_t)f.infoIndex[slot]);
    }
    WriteUint16(&body[HEADER_BODY_LANGUAGE], f.language);
    WriteUint32(&body[HEADER_BODY_INSTALLER_INDEX], (uint32_t)f.installerIndex);
    AppendText(body, f.parameters);
    AppendText(body, f.product);
    AppendText(body, f.version);
    body.push_back(f.passwordType);
    // Any other type gets its type byte but no block, which is how the bad types below are built.
    if (f.passwordType == PASSWORD_TYPE_SCRAMBLED) {
        unsigned char block[PASSWORD_BLOCK_SIZE];
        ScramblePassword(f.password.c_str(), block);
        body.insert(body.end(), block, block + PASSWORD_BLOCK_SIZE);
    }
    // Sum64 gives 0 for a run that is not whole words, so the padding has to come before the
    // checksum.
    while (body.size() % 8 != 0) {
        body.push_back(0);
    }
    std::vector<unsigned char> header(PREAMBLE_SIZE, 0);
    memcpy(&header[0], ARCHIVE_MAGIC, 4);
    // The preamble describes the finished body, so its length and sum are written last.
    WriteUint32(&header[HEADER_OFFSET_BODY_LENGTH], (uint32_t)body.size());
    WriteUint64(&header[HEADER_OFFSET_CHECKSUM], Sum64(body.data(), (uint32_t)body.size()));
    header.insert(header.end(), body.begin(), body.end());
    return header;
}

// The length is read from the header itself, so set it before calling this, and keep at least that
// many bytes behind the preamble.
void ResealChecksum(std::vector<unsigned char>& header) {
    uint32_t length = ReadUint32(&header[HEADER_OFFSET_BODY_LENGTH]);
    WriteUint64(&header[HEADER_OFFSET_CHECKSUM], Sum64(&header[PREAMBLE_SIZE], length));
}

// Owns one header for one test or case, so no field left by an earlier parse can make a later
// check pass.
struct HeaderHolder {
    ArchiveHeader* header = CreateArchiveHeader();
    ~HeaderHolder() {
        FreeArchiveHeader(header);
    }
    uint32_t Parse(const std::vector<unsigned char>& bytes) {
        return ParseHeader(header, bytes.data(), (uint32_t)bytes.size());
    }
};

TEST(ParseHeader, ReadsEveryField) {
    HeaderFields fields;
    std::vector<unsigned char> bytes = BuildHeader(fields);
    HeaderHolder holder;
    uint32_t size = holder.Parse(bytes);
    // The parser works the size out from the text lengths, and it must agree with the 104 bytes
    // built.
    EXPECT_EQ(size, bytes.size());
    ArchiveHeader* h = holder.header;
    EXPECT_EQ(h->leadWord, 0x12345678u);
    EXPECT_EQ(h->entryCount, 2);
    EXPECT_EQ(h->infoIndex[0], 0);
    EXPECT_EQ(h->infoIndex[1], 1);
    EXPECT_EQ(h->infoIndex[9], -1);
    EXPECT_EQ(h->language, 17);
    EXPECT_EQ(h->installerIndex, 1);
    EXPECT_STREQ(h->parameters.text, "/quiet");
    EXPECT_EQ(h->parameters.length, 6);
    EXPECT_STREQ(h->productLine.text, "Product");
    EXPECT_STREQ(h->versionLine.text, "Version 1.0");
    EXPECT_STREQ(h->password, "");
}

TEST(ParseHeader, UnscramblesThePassword) {
    HeaderFields fields;
    fields.passwordType = PASSWORD_TYPE_SCRAMBLED;
    fields.password = "Open Sesame";
    std::vector<unsigned char> bytes = BuildHeader(fields);
    HeaderHolder holder;
    EXPECT_EQ(holder.Parse(bytes), bytes.size());
    EXPECT_STREQ(holder.header->password, "Open Sesame");
}

// The bytes built are 16 + 80 = 96, as the body of 56 + 6 + 1 + 16 = 79 is padded to 80. The
// parser answers 80, which is 16 + 64, because 62 + 1 = 63 rounds up to 64.
TEST(ParseHeader, EmptyPasswordOfTypeTwoCountsOneByte) {
    HeaderFields fields;
    fields.parameters = fields.product = fields.version = "";
    fields.passwordType = PASSWORD_TYPE_SCRAMBLED;
    fields.password = "";
    std::vector<unsigned char> bytes = BuildHeader(fields);
    HeaderHolder holder;
    // The block is there, yet the archive has no password: the size rule counts 1 byte.
    EXPECT_EQ(holder.Parse(bytes), 80u);
    EXPECT_STREQ(holder.header->password, "");
}

// Each case starts from a header that parses and breaks one thing. Where the fault is not the
// checksum or the length, the header is sealed again, so that the refusal comes from the check the
// case names.
TEST(ParseHeader, Rejections) {
    HeaderFields fields;
    const std::vector<unsigned char> good = BuildHeader(fields);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;

    cases.push_back({"16 bytes only", std::vector<unsigned char>(good.begin(), good.begin() + 16)});
    {
        std::vector<unsigned char> b = good;
        b[3] = '4';
        cases.push_back({"magic", b});
    }
    {
        std::vector<unsigned char> b = good;
        // The body has 88 bytes and the header now claims 96.
        WriteUint32(&b[HEADER_OFFSET_BODY_LENGTH], (uint32_t)(b.size() - PREAMBLE_SIZE + 8));
        cases.push_back({"body length beyond the bytes read", b});
    }
    {
        std::vector<unsigned char> b = good;
        b[PREAMBLE_SIZE + HEADER_BODY_LANGUAGE] ^= 1;
        cases.push_back({"checksum", b});
    }
    {
        std::vector<unsigned char> b = good;
        // The upper four bytes of the checksum are changed alone, so a comparison of only 32 bits
        // would miss it.
        b[HEADER_OFFSET_CHECKSUM + 4] ^= 1;
        cases.push_back({"checksum high half", b});
    }
    for (unsigned char type : {1, 3, 255}) {
        HeaderFields f = fields;
        f.passwordType = type;
        cases.push_back({"password type", BuildHeader(f)});
    }
    {
        // A text length that runs past the bytes read.
        std::vector<unsigned char> b = good;
        // This is the length of the first text, 32767 bytes in a header of 104.
        WriteUint16(&b[PREAMBLE_SIZE + HEADER_BODY_TEXTS], 0x7FFF);
        ResealChecksum(b);
        cases.push_back({"text past the bytes read", b});
    }
    {
        // Header fields cut off inside the bytes read, with a matching checksum of 0.
        std::vector<unsigned char> b(good.begin(), good.begin() + PREAMBLE_SIZE + 40);
        // The body ends at 40 of the 56 bytes the fixed fields take.
        WriteUint32(&b[HEADER_OFFSET_BODY_LENGTH], 40);
        ResealChecksum(b);
        cases.push_back({"fixed fields past the bytes read", b});
    }
    {
        HeaderFields f = fields;
        f.passwordType = PASSWORD_TYPE_SCRAMBLED;
        f.password = "pw";
        std::vector<unsigned char> b = BuildHeader(f);
        // Keep the type byte but cut the block: 56 + 3 texts + type byte.
        uint32_t typeAt = PREAMBLE_SIZE + HEADER_BODY_TEXTS + 6 + 6 + 7 + 11;
        // The type byte lies at 16 + 56 + 30 = 102, and 8 of the 16 block bytes stay behind it,
        // 111 bytes in all.
        b.resize(typeAt + 1 + 8);
        // The shortened body is no longer whole words. With length 0 the checksum is that of an
        // empty run and matches.
        WriteUint32(&b[HEADER_OFFSET_BODY_LENGTH], 0);
        ResealChecksum(b);
        cases.push_back({"password block past the bytes read", b});
    }
    for (const Case& c : cases) {
        HeaderHolder holder;
        EXPECT_EQ(holder.Parse(c.bytes), 0u) << c.what;
    }
}

TEST(ParseHeader, EveryFieldLiesInsideTheCheckedBody) {
    HeaderFields fields;
    std::vector<unsigned char> bytes = BuildHeader(fields);
    uint32_t length = ReadUint32(&bytes[HEADER_OFFSET_BODY_LENGTH]);
    // A body that is not whole words sums to 0: even with checksum 0 it is refused.
    for (uint32_t odd : {length - 1, length + 1, length - 7}) {
        std::vector<unsigned char> changed = bytes;
        // The spare word keeps length + 1 within the bytes given, so that case is not refused
        // merely for running past them.
        changed.resize(changed.size() + 8, 0);
        WriteUint32(&changed[HEADER_OFFSET_BODY_LENGTH], odd);
        WriteUint64(&changed[HEADER_OFFSET_CHECKSUM], 0);
        HeaderHolder holder;
        EXPECT_EQ(holder.Parse(changed), 0u) << odd;
    }
    // The zero preamble an interrupted write leaves (length 0, checksum 0 = the sum of
    // nothing), and a body that stops one word before the version line ends.
    for (uint32_t shorter : {0u, length - 8}) {
        // The sum is made to fit the shorter body, so the checksum passes and the fields behind
        // its end are the reason to refuse. Of 88 bytes, 80 remain, while the version line ends at
        // 86.
        std::vector<unsigned char> changed = bytes;
        WriteUint32(&changed[HEADER_OFFSET_BODY_LENGTH], shorter);
        WriteUint64(&changed[HEADER_OFFSET_CHECKSUM], Sum64(&changed[PREAMBLE_SIZE], shorter));
        HeaderHolder holder;
        EXPECT_EQ(holder.Parse(changed), 0u) << shorter;
    }
    // A longer body of whole words, sealed, still parses to the same header size.
    std::vector<unsigned char> longer = bytes;
    // The added word is zero and leaves the sum as it was, so only the length has to be written.
    longer.resize(longer.size() + 8, 0);
    WriteUint32(&longer[HEADER_OFFSET_BODY_LENGTH], length + 8);
    HeaderHolder first;
    uint32_t size = first.Parse(bytes);
    HeaderHolder second;
    EXPECT_NE(size, 0u);
    // The size follows from the fields and not from the stated body length, so it stays at 104.
    EXPECT_EQ(second.Parse(longer), size);
}

// The name length is a single byte, so a name may have at most 255 characters. The body is not
// padded, and the size words stay 100 and 28 whatever dataLength is, because the tests of
// ParseRecordBody look only at the fields and the name.
std::vector<unsigned char> BuildRecordBody(const std::string& name, uint32_t dataLength) {
    std::vector<unsigned char> body(RECORD_FIXED_SIZE, 0);
    WriteUint64(&body[RECORD_BODY_TIME_STAMP], 0x01BF53EB256D4000ull);
    WriteUint32(&body[RECORD_BODY_PACKED_SIZE], 100);
    WriteUint32(&body[RECORD_BODY_EXPANDED_SIZE], 28);
    WriteUint32(&body[RECORD_BODY_FLAGS], ENTRY_READONLY | ENTRY_COMPRESSED);
    body[RECORD_BODY_NAME_LENGTH] = (unsigned char)name.size();
    body.insert(body.end(), name.begin(), name.end());
    body.resize(body.size() + dataLength, 0xAB);
    return body;
}

// The result is the number of bytes before the data: 21 fixed ones and the 12 of the name.
TEST(ParseRecordBody, ReadsTheFixedFieldsAndTheName) {
    std::vector<unsigned char> body = BuildRecordBody("dir\\file.txt", 4);
    CatalogEntry entry = {};
    EXPECT_EQ(ParseRecordBody(&entry, body.data(), (uint32_t)body.size()), 21u + 12u);
    EXPECT_EQ(entry.timeStamp, 0x01BF53EB256D4000ull);
    EXPECT_EQ(entry.packedSize, 100u);
    EXPECT_EQ(entry.expandedSize, 28u);
    EXPECT_EQ(entry.flags, ENTRY_READONLY | ENTRY_COMPRESSED);
    EXPECT_STREQ(entry.name, "dir\\file.txt");
}

// The longest name gives 21 + 255 = 276. The same entry is then parsed again with an empty name,
// which must replace the 255 characters left in it.
TEST(ParseRecordBody, LongestAndEmptyNames) {
    std::string longest(MAX_NAME_LENGTH, 'n');
    std::vector<unsigned char> body = BuildRecordBody(longest, 0);
    CatalogEntry entry = {};
    EXPECT_EQ(ParseRecordBody(&entry, body.data(), (uint32_t)body.size()), 276u);
    EXPECT_EQ(strlen(entry.name), 255u);

    body = BuildRecordBody("", 1);
    EXPECT_EQ(ParseRecordBody(&entry, body.data(), (uint32_t)body.size()), 21u);
    EXPECT_STREQ(entry.name, "");
}

// The length passed in limits the parser, not the size of the vector: at 23 only two of the three
// name characters count, and at 24 the name just fits.
TEST(ParseRecordBody, RejectsShortBodies) {
    std::vector<unsigned char> body = BuildRecordBody("abc", 0);
    CatalogEntry entry = {};
    EXPECT_EQ(ParseRecordBody(&entry, body.data(), 21), 0u); // 21 or less
    EXPECT_EQ(ParseRecordBody(&entry, body.data(), 23), 0u); // name cut off
    EXPECT_EQ(ParseRecordBody(&entry, body.data(), 24), 24u);
    // An empty name needs one byte behind the fixed fields all the same.
    body = BuildRecordBody("", 0);
    EXPECT_EQ(ParseRecordBody(&entry, body.data(), 21), 0u);
}

TEST(IsRecordBodyComplete, TheBodyHoldsNameAndDataInWholeWords) {
    // The used bytes are the fixed fields and the name. Stored data of 100 + 28 needs 21 + 128 =
    // 149 bytes, so 152 will do and 144 will not; compressed, 21 + 100 = 121 fits in 128 but not
    // in 120. In 32 bits, 0xFFFFFFFF + 2 would wrap to 1 and seem to fit, so the sum has to be
    // wider. The last case needs 0xFFFFFF1F bytes and just fits.
    struct Case {
        uint32_t flags;
        uint32_t packed;
        uint32_t expanded;
        uint32_t used;
        uint32_t bodyLength;
        int complete;
    } cases[] = {
        // The record of zeros an interrupted pack leaves: no body at all.
        {0, 0, 0, RECORD_FIXED_SIZE, 0, 0},
        {0, 0, 0, RECORD_FIXED_SIZE, 24, 1},
        {0, 3, 0, RECORD_FIXED_SIZE + 10, 40, 1},
        {0, 3, 0, RECORD_FIXED_SIZE + 10, 32, 0},
        // Stored: both words count; compressed: only packedSize.
        {0, 100, 28, RECORD_FIXED_SIZE, 152, 1},
        {0, 100, 28, RECORD_FIXED_SIZE, 144, 0},
        {ENTRY_COMPRESSED, 100, 28, RECORD_FIXED_SIZE, 128, 1},
        {ENTRY_COMPRESSED, 100, 28, RECORD_FIXED_SIZE, 120, 0},
        // A directory has no data, whatever its words say.
        {ENTRY_DIRECTORY, 100, 28, RECORD_FIXED_SIZE + 3, 24, 1},
        // Long enough, but not whole words.
        {0, 0, 0, RECORD_FIXED_SIZE, 25, 0},
        {0, 0, 0, RECORD_FIXED_SIZE, 31, 0},
        // Words adding past 32 bits never fit a body below 4 GiB.
        {0, 0xFFFFFFFF, 2, RECORD_FIXED_SIZE, 0xFFFFFFF8, 0},
        {0, 0xFFFFFF00, 0, RECORD_FIXED_SIZE + 10, 0xFFFFFF20, 1},
    };
    for (const Case& c : cases) {
        // A zeroed entry for each case, so that only the flags and size words set here decide.
        CatalogEntry entry = {};
        entry.flags = c.flags;
        entry.packedSize = c.packed;
        entry.expandedSize = c.expanded;
        EXPECT_EQ(IsRecordBodyComplete(&entry, c.used, c.bodyLength), c.complete)
            << "flags " << c.flags << " words " << c.packed << "+" << c.expanded << " body "
            << c.bodyLength;
    }
}

} // namespace
