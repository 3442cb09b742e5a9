// The two size words of a member record and the length of a record body. A record's body
// length must fit in 32 bits, because the stub refuses a record whose length has a high half.
#pragma once

#include <cstdint>

// The largest stored size that the two 32-bit size words can express together.
const uint64_t MAX_STORED_SIZE = 0x1FFFFFFFEULL;
const uint64_t MAX_RECORD_BODY_LENGTH = 0xFFFFFFFFULL;

struct SizeWords {
    uint32_t packedSize;
    uint32_t expandedSize;
};

// A stored member's words: the whole size in packedSize, or 0xFFFFFFFF and the rest in
// expandedSize for a size that does not fit one word. size must not exceed MAX_STORED_SIZE.
SizeWords SplitStoredSize(uint64_t size);
// The fixed fields, the name and the data, rounded up to a multiple of 8.
uint64_t ComputeRecordBodyLength(uint64_t nameLength, uint64_t dataLength);
// True when a record with this name and data length can be loaded by the stub.
bool IsRecordBodyLoadable(uint64_t nameLength, uint64_t dataLength);
