// Parsing of the archive header and of member record bodies.
#include "header_parser.h"

#include "block_memory.h"
#include "little_endian.h"
#include "password.h"
#include "sum64.h"

// Turns raw header and record bytes into an ArchiveHeader or a CatalogEntry, and works out the
// sizes and attributes that follow from them. The header is taken in stages: magic, bounds and
// checksum first, then the fixed fields, three length-prefixed texts and the password. Both
// parsers return a byte count, with 0 for failure. ParseRecordBody checks only the bytes at hand,
// so IsRecordBodyComplete must still compare its result with the stated body length.
uint32_t HeaderSizeOfTexts(uint32_t textsLength, int hasPassword) {
    uint32_t passwordPart = hasPassword ? 1 + PASSWORD_BLOCK_SIZE : 1;
    uint32_t body = HEADER_FIXED_SIZE + textsLength + passwordPart;
    // Rounds up to whole 64-bit words: no texts and no password give 62 + 0 + 1 = 63, rounded to
    // 64, so 80 with the preamble.
    body = (body + 7) & ~(uint32_t)7;
    return PREAMBLE_SIZE + body;
}

uint32_t HeaderSize(uint32_t parametersLength, uint32_t productLength, uint32_t versionLength,
                    int hasPassword) {
    return HeaderSizeOfTexts(parametersLength + productLength + versionLength, hasPassword);
}

// The four bytes compared as one word: equal words are equal bytes.
int CheckMagic(const unsigned char* bytes) {
    static_assert(ARCHIVE_MAGIC_SIZE == sizeof(uint32_t), "the magic is one 32-bit word");
    return ReadUint32(bytes) == ReadUint32(ARCHIVE_MAGIC);
}

// The old text is freed first, so bytes must not point into it. If memory runs out, the text stays
// null with length 0 and the caller is not told.
void SetHeaderText(HeaderText* text, const unsigned char* bytes, uint16_t length) {
    FreeBlock(text->text);
    text->text = (char*)AllocateZeroed((uint32_t)length + 1);
    text->length = 0;
    if (text->text == 0) {
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        text->text[i] = (char)bytes[i];
    }
    text->length = length;
}

// Called once, yet kept out of line: inlined into the catalogue walk it makes the stub larger.
__attribute__((noinline)) uint32_t ParseHeader(ArchiveHeader* header, const unsigned char* bytes,
                                               uint32_t count) {
    if (count < PREAMBLE_SIZE + 1 || !CheckMagic(bytes)) {
        return 0;
    }
    uint32_t bodyLength = ReadUint32(bytes + HEADER_OFFSET_BODY_LENGTH);
    uint64_t checksum = ReadUint64(bytes + HEADER_OFFSET_CHECKSUM);
    // A body of whole words only: the sum of any other length is 0, whatever the bytes are.
    if (bodyLength > count - PREAMBLE_SIZE || bodyLength % RECORD_BODY_ALIGNMENT != 0) {
        return 0;
    }
    const unsigned char* body = bytes + PREAMBLE_SIZE;
    // Nothing is stored in the header before this check passes; a later return of 0 can leave it
    // partly filled.
    if (Sum64(body, bodyLength) != checksum) {
        return 0;
    }
    // Every field is taken from the checksummed body; a header whose fields run past it is
    // broken, so no text or index that the run uses goes unverified.
    uint32_t available = bodyLength;
    // Keeps position at or below available from here on, so the unsigned differences below cannot
    // wrap.
    if (available < HEADER_BODY_TEXTS) {
        return 0;
    }
    header->leadWord = ReadUint32(body + HEADER_BODY_LEAD_WORD);
    header->entryCount = (int32_t)ReadUint32(body + HEADER_BODY_ENTRY_COUNT);
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        header->infoIndex[slot] = (int32_t)ReadUint32(body + HEADER_BODY_INFO_INDEX + 4 * slot);
    }
    header->language = ReadUint16(body + HEADER_BODY_LANGUAGE);
    header->installerIndex = (int32_t)ReadUint32(body + HEADER_BODY_INSTALLER_INDEX);

    HeaderText* texts[HEADER_TEXT_COUNT] = {&header->parameters, &header->productLine,
                                            &header->versionLine};
    uint32_t textsLength = 0;
    uint32_t position = HEADER_BODY_TEXTS;
    for (uint32_t i = 0; i < HEADER_TEXT_COUNT; ++i) {
        if (available - position < HEADER_TEXT_LENGTH_SIZE) {
            return 0;
        }
        uint16_t length = ReadUint16(body + position);
        position += HEADER_TEXT_LENGTH_SIZE;
        if (available - position < length) {
            return 0;
        }
        SetHeaderText(texts[i], body + position, length);
        textsLength += length;
        position += length;
    }

    if (available - position < 1) {
        return 0;
    }
    unsigned char passwordType = body[position];
    position += 1;
    if (passwordType == PASSWORD_TYPE_SCRAMBLED) {
        if (available - position < PASSWORD_BLOCK_SIZE) {
            return 0;
        }
        UnscramblePassword(body + position, header->password);
    } else if (passwordType == PASSWORD_TYPE_NONE) {
        header->password[0] = 0;
    } else {
        return 0;
    }
    return HeaderSizeOfTexts(textsLength, header->password[0] != 0);
}

// Kept out of line, as ParseHeader is, for the stub's size.
__attribute__((noinline)) uint32_t ParseRecordBody(CatalogEntry* entry, const unsigned char* bytes,
                                                   uint32_t count) {
    if (count <= RECORD_FIXED_SIZE) {
        return 0;
    }
    entry->timeStamp = ReadUint64(bytes + RECORD_BODY_TIME_STAMP);
    entry->packedSize = ReadUint32(bytes + RECORD_BODY_PACKED_SIZE);
    entry->expandedSize = ReadUint32(bytes + RECORD_BODY_EXPANDED_SIZE);
    entry->flags = ReadUint32(bytes + RECORD_BODY_FLAGS);
    // One byte holds at most 255, so the name and its ending zero fit the 260-byte buffer.
    uint32_t nameLength = bytes[RECORD_BODY_NAME_LENGTH];
    if (count < RECORD_FIXED_SIZE + nameLength) {
        return 0;
    }
    for (uint32_t i = 0; i < nameLength; ++i) {
        entry->name[i] = (char)bytes[RECORD_BODY_NAME + i];
    }
    entry->name[nameLength] = 0;
    return RECORD_FIXED_SIZE + nameLength;
}

// Counts the bytes the member's data takes in the archive. The folder test comes first, so a
// folder counts as empty even with the compressed flag or sizes set.
uint64_t MemberDataSize(const CatalogEntry* entry) {
    if (entry->flags & ENTRY_DIRECTORY) {
        return 0;
    }
    if (entry->flags & ENTRY_COMPRESSED) {
        return entry->packedSize;
    }
    // Widened before adding: in 32 bits 0xFFFFFFFF + 2 would wrap to 1.
    return (uint64_t)entry->packedSize + entry->expandedSize;
}

int IsRecordBodyComplete(const CatalogEntry* entry, uint32_t used, uint32_t bodyLength) {
    if (bodyLength % RECORD_BODY_ALIGNMENT != 0) {
        return 0;
    }
    // With used 26 and 10 data bytes, 36 are needed: a body of 40 passes with 4 bytes to spare,
    // one of 32 fails.
    return (uint64_t)bodyLength >= (uint64_t)used + MemberDataSize(entry);
}

// The bits are translated one by one because the two sets differ: flags 0x0C, hidden and archive,
// become 0x2 + 0x20 = 0x22. Flags without an attribute here, such as ENTRY_COMPRESSED, are
// dropped.
uint32_t AttributesFromFlags(uint32_t flags) {
    uint32_t attributes = 0;
    if (flags & ENTRY_READONLY) {
        attributes += ATTRIBUTE_READONLY;
    }
    if (flags & ENTRY_SYSTEM) {
        attributes += ATTRIBUTE_SYSTEM;
    }
    if (flags & ENTRY_HIDDEN) {
        attributes += ATTRIBUTE_HIDDEN;
    }
    if (flags & ENTRY_ARCHIVE) {
        attributes += ATTRIBUTE_ARCHIVE;
    }
    if (flags & ENTRY_DIRECTORY) {
        attributes += ATTRIBUTE_DIRECTORY;
    }
    return attributes;
}

// Gives the member's size once written out: a compressed member counts by expandedSize alone,
// whereas MemberDataSize counts its packedSize.
uint64_t MemberFileSize(const CatalogEntry* entry) {
    if (entry->flags & ENTRY_COMPRESSED) {
        return entry->expandedSize;
    }
    return (uint64_t)entry->packedSize + entry->expandedSize;
}
