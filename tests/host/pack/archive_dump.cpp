// Test helper: reads an archive with the stub's own parsing functions (ParseHeader,
// ParseRecordBody, Sum64, MemberFileSize) and prints what they see, one line per header and
// record, so the tests can compare it with their independent reading of the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_records.h"
#include "archive/header_parser.h"
#include "archive/little_endian.h"
#include "archive/sum64.h"

namespace {

// Loads the whole file into memory, parses the archive header at the given offset and then walks
// the records one after another. Positions are absolute offsets in the file: main starts behind
// the header, and PrintRecord hands back where the next record begins. A broken header or record
// ends the walk with a "broken" line and exit status 1, wrong arguments give 2, and a complete
// walk ends with an "end" line and 0.
const size_t READ_CHUNK_SIZE = 64 * 1024;

// A file that cannot be opened gives an empty vector, just like an empty file; main then reports a
// broken header, since no offset lies inside it.
std::vector<unsigned char> ReadWholeFile(const char* path) {
    std::vector<unsigned char> bytes;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return bytes;
    }
    std::vector<unsigned char> chunk(READ_CHUNK_SIZE);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    std::fclose(file);
    return bytes;
}

// Hex keeps blanks and non-ASCII bytes from splitting a field of the output line: "a b" becomes
// 612062. Empty input gives "-", so the field still has a value.
std::string FormatHex(const char* bytes, size_t count) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // Plain char may be signed; without the cast a byte such as 0x83 would be negative and
        // index outside DIGITS.
        unsigned char byte = (unsigned char)bytes[i];
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text.empty() ? "-" : text;
}

std::string FormatTextHex(const HeaderText& text) {
    return FormatHex(text.text, text.length);
}

void PrintHeader(const ArchiveHeader* header, uint32_t headerSize) {
    std::printf("header size=%u lead=%u entries=%d language=%u installer=%d info=", headerSize,
                header->leadWord, header->entryCount, header->language, header->installerIndex);
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        std::printf("%s%d", slot == 0 ? "" : ",", header->infoIndex[slot]);
    }
    // The password is measured up to its first zero byte, while the other three texts carry their
    // own length.
    std::printf(" parameters=%s product=%s version=%s password=%s\n",
                FormatTextHex(header->parameters).c_str(),
                FormatTextHex(header->productLine).c_str(),
                FormatTextHex(header->versionLine).c_str(),
                FormatHex(header->password, std::string(header->password).size()).c_str());
}

// Prints one record; returns the position of the next one, or 0 when the record is broken.
uint64_t PrintRecord(const std::vector<unsigned char>& bytes, uint64_t position, int index) {
    if (position + PREAMBLE_SIZE > bytes.size()) {
        std::printf("broken record=%d reason=preamble\n", index);
        return 0;
    }
    uint64_t bodyLength = ReadUint64(bytes.data() + position);
    uint64_t checksum = ReadUint64(bytes.data() + position + 8);
    uint64_t bodyStart = position + PREAMBLE_SIZE;
    // The high half is tested first: it keeps the addition from wrapping round and makes the later
    // casts to 32 bits lossless. A body that ends exactly at the end of the file is accepted.
    if ((bodyLength >> 32) != 0 || bodyStart + bodyLength > bytes.size()) {
        std::printf("broken record=%d reason=length\n", index);
        return 0;
    }
    CatalogEntry entry = {};
    uint32_t used = ParseRecordBody(&entry, bytes.data() + bodyStart, (uint32_t)bodyLength);
    if (used == 0) {
        std::printf("broken record=%d reason=body\n", index);
        return 0;
    }
    // A wrong checksum is printed as "bad" but does not stop the walk or change the exit status,
    // because the length still leads to the next record.
    bool checksumOk = Sum64(bytes.data() + bodyStart, (uint32_t)bodyLength) == checksum;
    std::printf("record index=%d position=%llu body=%llu checksum=%s name=%s flags=%u "
                "time=%llu packed=%u expanded=%u data=%llu filesize=%llu\n",
                index, (unsigned long long)position, (unsigned long long)bodyLength,
                checksumOk ? "ok" : "bad",
                FormatHex(entry.name, std::string(entry.name).size()).c_str(), entry.flags,
                (unsigned long long)entry.timeStamp, entry.packedSize, entry.expandedSize,
                (unsigned long long)(bodyStart + used), (unsigned long long)MemberFileSize(&entry));
    // The step uses the stated body length, not the bytes the parser used. The result lies beyond
    // the preamble, so it cannot be mistaken for the 0 that marks a broken record.
    return bodyStart + bodyLength;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: archive-dump FILE ARCHIVE_OFFSET\n");
        return 2;
    }
    std::vector<unsigned char> bytes = ReadWholeFile(argv[1]);
    uint64_t offset = std::strtoull(argv[2], nullptr, 10);
    // This also guarantees that the subtraction below cannot wrap and that at least one byte is
    // left to parse.
    if (offset >= bytes.size()) {
        std::printf("broken header\n");
        return 1;
    }
    size_t available = bytes.size() - offset;
    // The sizes are compared before narrowing, so a remainder past 32 bits is capped at
    // ARCHIVE_READ_SIZE instead of being cut to its low half.
    uint32_t firstRead = available < ARCHIVE_READ_SIZE ? (uint32_t)available : ARCHIVE_READ_SIZE;
    ArchiveHeader* header = CreateArchiveHeader();
    uint32_t headerSize = ParseHeader(header, bytes.data() + offset, firstRead);
    if (headerSize == 0) {
        std::printf("broken header\n");
        FreeArchiveHeader(header);
        return 1;
    }
    PrintHeader(header, headerSize);
    uint64_t position = offset + headerSize;
    int status = 0;
    for (int32_t i = 0; i < header->entryCount; ++i) {
        position = PrintRecord(bytes, position, i);
        if (position == 0) {
            status = 1;
            break;
        }
    }
    if (status == 0) {
        // Printed when no record was broken, also for an entry count of 0, where the position is
        // the end of the header.
        std::printf("end position=%llu\n", (unsigned long long)position);
    }
    FreeArchiveHeader(header);
    return status;
}
