// Reading a record for writing: the same checks the catalogue walk made, over the bytes read
// now, with the shared parser, body rule and Sum64.
#include "checked_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/header_parser.h"
#include "archive/little_endian.h"
#include "archive/sum64.h"
#include "base/file_handle.h"
#include "base/pack_failure.h"

namespace {

// Whole 64-bit words, so that every piece but the body's last sums as part of the body; and
// more than any record's fixed fields and name, which the first piece must hold.
const uint32_t COPY_BUFFER_SIZE = 64 * 1024;
static_assert(COPY_BUFFER_SIZE % RECORD_BODY_ALIGNMENT == 0, "pieces must be whole words");
static_assert(COPY_BUFFER_SIZE >= RECORD_FIXED_SIZE + PATH_BUFFER_SIZE, "fields in one piece");

[[noreturn]] void FailChanged(const PackedArchive& archive, const RecordCursor& cursor,
                              const std::string& shown, const std::string& why) {
    Fail(Quote(archive.path) + " changed after it was checked: member record " +
         std::to_string(cursor.index + 1) + " (" + Quote(shown) + ") " + why);
}

void ReadExactly(const PackedArchive& archive, const RecordCursor& cursor, const std::string& shown,
                 unsigned char* bytes, size_t count) {
    FILE* input = archive.file.get();
    if (std::fread(bytes, 1, count, input) != count) {
        if (std::ferror(input)) {
            FailWithSystemError("cannot read " + Quote(archive.path));
        }
        FailChanged(archive, cursor, shown, "now ends early");
    }
}

// The fields read now against those the walk put into the catalogue.
bool IsSameMember(const CatalogEntry& checked, CatalogEntry* found, uint32_t used,
                  uint64_t dataOffset) {
    uint32_t nameLength = used - RECORD_FIXED_SIZE;
    return StoredTimeToUniversal(&found->timeStamp) && found->timeStamp == checked.timeStamp &&
           found->flags == checked.flags && found->packedSize == checked.packedSize &&
           found->expandedSize == checked.expandedSize && dataOffset == checked.dataOffset &&
           std::memcmp(found->name, checked.name, nameLength + 1) == 0;
}

} // namespace

RecordCursor StartRecordCursor(const PackedArchive& archive) {
    const ArchiveHeader* header = archive.reader->header;
    uint32_t headerSize = HeaderSize(header->parameters.length, header->productLine.length,
                                     header->versionLine.length, header->password[0] != 0);
    return RecordCursor{0, archive.archiveStart + headerSize};
}

void CopyCheckedRecord(const PackedArchive& archive, RecordCursor* cursor, FILE* output,
                       const std::string& shown) {
    const CatalogEntry& checked = archive.reader->catalogue[cursor->index];
    SeekTo(archive.file.get(), (int64_t)cursor->position, Quote(archive.path));
    unsigned char preamble[PREAMBLE_SIZE];
    ReadExactly(archive, *cursor, shown, preamble, sizeof preamble);
    if (ReadUint32(preamble + 4) != 0) {
        FailChanged(archive, *cursor, shown, "has another body length now");
    }
    uint32_t bodyLength = ReadUint32(preamble);
    uint64_t checksum = ReadUint64(preamble + 8);

    std::vector<unsigned char> buffer(COPY_BUFFER_SIZE);
    uint32_t piece = std::min(bodyLength, COPY_BUFFER_SIZE);
    ReadExactly(archive, *cursor, shown, buffer.data(), piece);
    CatalogEntry found = {};
    uint32_t used = ParseRecordBody(&found, buffer.data(), piece);
    uint64_t dataOffset = cursor->position + PREAMBLE_SIZE + used;
    if (used == 0 || !IsRecordBodyComplete(&found, used, bodyLength) ||
        !IsSameMember(checked, &found, used, dataOffset)) {
        FailChanged(archive, *cursor, shown, "holds other fields now");
    }

    // The data lies at [used, dataEnd) of the body; the padding behind it is summed only.
    uint64_t dataEnd = used + MemberDataSize(&checked);
    uint64_t sum = 0;
    uint64_t offset = 0;
    for (;;) {
        sum += Sum64(buffer.data(), piece);
        uint64_t from = std::max<uint64_t>(offset, used);
        uint64_t to = std::min<uint64_t>(offset + piece, dataEnd);
        if (output != nullptr && from < to &&
            std::fwrite(buffer.data() + (from - offset), 1, (size_t)(to - from), output) !=
                (size_t)(to - from)) {
            FailWithSystemError("cannot write " + Quote(shown));
        }
        offset += piece;
        if (offset == bodyLength) {
            break;
        }
        piece = (uint32_t)std::min<uint64_t>(bodyLength - offset, COPY_BUFFER_SIZE);
        ReadExactly(archive, *cursor, shown, buffer.data(), piece);
    }
    if (sum != checksum) {
        FailChanged(archive, *cursor, shown, "no longer matches its checksum");
    }
    cursor->index += 1;
    cursor->position += PREAMBLE_SIZE + bodyLength;
}
