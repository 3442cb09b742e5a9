// The header and length rules of a compressed member's stream.
#include "lz_stream.h"

#include "little_endian.h"

LzStreamFault CheckLzHeader(const unsigned char* bytes, uint32_t count, uint32_t expandedSize) {
    if (count < SZDD_HEADER_SIZE) {
        return LZ_FAULT_SHORT_HEADER;
    }
    // The eight bytes compared as one word: equal words are equal bytes.
    static_assert(sizeof SZDD_MAGIC == sizeof(uint64_t), "the magic is one 64-bit word");
    if (ReadUint64(bytes) != ReadUint64(SZDD_MAGIC)) {
        return LZ_FAULT_MAGIC;
    }
    if (bytes[SZDD_OFFSET_METHOD] != SZDD_METHOD) {
        return LZ_FAULT_METHOD;
    }
    // The expansion ignores the stated size; a stream whose header disagrees with its record
    // is damaged all the same, and is refused before anything is written.
    if (ReadUint32(bytes + SZDD_SIZE_OFFSET) != expandedSize) {
        return LZ_FAULT_STATED_SIZE;
    }
    return LZ_STREAM_WHOLE;
}

LzStreamFault CheckLzLength(uint64_t expanded, uint32_t expandedSize) {
    return expanded == expandedSize ? LZ_STREAM_WHOLE : LZ_FAULT_LENGTH;
}

int32_t LzFaultCode(LzStreamFault fault) {
    if (fault == LZ_STREAM_WHOLE) {
        return 0;
    }
    return fault == LZ_FAULT_METHOD ? LZ_CODE_UNKNOWN_METHOD : LZ_CODE_BAD_FORMAT;
}
