// Expanding SZDD streams with an independent decoder (libmspack): at pack time a stream that
// another compressor made is checked before it goes into an archive, and verify and extract
// expand the compressed members of an archive with it, so the encoder is checked as well. The
// header and length rules are the stub's own (archive/lz_stream.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/lz_stream.h"

// What expanding one stream gave: libmspack's code (MSPACK_ERR_OK when the stream's data
// ended cleanly) and the number of bytes it expanded to.
struct SzddExpansion {
    int error;
    uint64_t written;
};

// Expands the length bytes at offset in the open input into output, or only counts the bytes
// when output is null. The decoder, like the platform's, expands until the stream's data
// ends, so a stream that was cut off or has bytes appended expands to another size than its
// header states.
SzddExpansion ExpandSzddRange(FILE* input, uint64_t offset, uint64_t length, FILE* output);

// What judging one stream by the stub's rules found: the fault (LZ_STREAM_WHOLE for none),
// the header's bytes as far as the stream has them, and for a stream whose header passed,
// libmspack's code and the number of bytes the stream expanded to.
struct SzddCheck {
    LzStreamFault fault;
    unsigned char header[SZDD_HEADER_SIZE];
    uint32_t headerLength;
    SzddExpansion expansion;
};

// Judges the length bytes at offset in the open input as the stub does: the standard header
// stating expandedSize, then an expansion to exactly expandedSize bytes. A stream that the
// stub would expand wrongly (another header form, cut short, bytes behind its data) fails.
SzddCheck CheckSzddRange(FILE* input, uint64_t offset, uint64_t length, uint32_t expandedSize);
// True when the stream passed: its header and its length, and libmspack met no error.
bool IsWholeSzdd(const SzddCheck& check);
// Why the stream failed, as a clause about "its compressed stream"; sizeOwner names what
// states expandedSize ("its record", "its header").
std::string DescribeSzddFault(const SzddCheck& check, uint32_t expandedSize,
                              const std::string& sizeOwner);
// Throws a PackFailure naming the file unless it holds a stream with the standard header that
// expands to exactly statedSize bytes, the size its header states.
void CheckSzddStream(const std::string& path, uint32_t statedSize);
