// Size words and record body lengths.
#include "size_words.h"

#include "archive/archive_layout.h"

namespace {

const uint64_t FULL_SIZE_WORD = 0xFFFFFFFFULL;
const uint64_t BODY_ALIGNMENT = 8;

} // namespace

SizeWords SplitStoredSize(uint64_t size) {
    if (size <= FULL_SIZE_WORD) {
        return SizeWords{(uint32_t)size, 0};
    }
    // A size of 0x100000000 becomes 0xFFFFFFFF and 1; above MAX_STORED_SIZE the cast would drop
    // high bits.
    return SizeWords{(uint32_t)FULL_SIZE_WORD, (uint32_t)(size - FULL_SIZE_WORD)};
}

uint64_t ComputeRecordBodyLength(uint64_t nameLength, uint64_t dataLength) {
    uint64_t length = RECORD_FIXED_SIZE + nameLength + dataLength;
    // Clearing the low three bits needs a power-of-two alignment: 41 becomes 48, 48 stays.
    return (length + BODY_ALIGNMENT - 1) & ~(BODY_ALIGNMENT - 1);
}

bool IsRecordBodyLoadable(uint64_t nameLength, uint64_t dataLength) {
    // Padding counts: an unrounded 0xFFFFFFF9 rounds up to 0x100000000 and is refused.
    return ComputeRecordBodyLength(nameLength, dataLength) <= MAX_RECORD_BODY_LENGTH;
}
