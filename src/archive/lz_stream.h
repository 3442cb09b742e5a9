// The stream of a compressed member: the one header form that the platform's LZ library
// expands, and the rule that the stream expands to exactly its record's size. The stub, the
// builder's --precompressed check, verify and extract all judge a stream by these functions.
#pragma once

#include <stdint.h>

// The header: magic, method letter, the original name's last character (any value, the
// expansion ignores it) and the expanded size, 32-bit little-endian.
const uint32_t SZDD_HEADER_SIZE = 14;
const unsigned char SZDD_MAGIC[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
const uint32_t SZDD_OFFSET_METHOD = 8;
const uint32_t SZDD_OFFSET_LAST_CHARACTER = 9;
const uint32_t SZDD_SIZE_OFFSET = 10;
const unsigned char SZDD_METHOD = 'A';

// What is wrong with a member's stream. The platform's library writes a stream without the
// magic as it stands (the 12-byte header of an older compressor among them), and expands a
// cut or lengthened stream to fewer or more bytes without a complaint, so each of these must
// be caught by the caller.
enum LzStreamFault {
    LZ_STREAM_WHOLE = 0,
    LZ_FAULT_SHORT_HEADER,
    LZ_FAULT_MAGIC,
    LZ_FAULT_METHOD,
    LZ_FAULT_STATED_SIZE,
    LZ_FAULT_LENGTH,
};

// The LZ library's codes that a failed compressed member reports: an unknown method letter
// as the library itself reports it, every other fault of the stream as a source in a format
// the library cannot read. The final message explains both.
const int32_t LZ_CODE_BAD_FORMAT = -3;
const int32_t LZ_CODE_UNKNOWN_METHOD = -8;

// The first count bytes of a stream (all of it when shorter than a header) against the
// record's expandedSize: the magic, method 'A', and a stated size equal to expandedSize.
LzStreamFault CheckLzHeader(const unsigned char* bytes, uint32_t count, uint32_t expandedSize);
// The number of bytes a stream expanded to before its data ended, against the record's
// expandedSize.
LzStreamFault CheckLzLength(uint64_t expanded, uint32_t expandedSize);
// 0 for a whole stream, else the LZ library's code that the member fails with.
int32_t LzFaultCode(LzStreamFault fault);
