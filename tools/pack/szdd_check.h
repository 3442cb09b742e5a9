// Expanding SZDD streams with an independent decoder (libmspack): at pack time a stream that
// another compressor made is checked before it goes into an archive, and verify and extract
// expand the compressed members of an archive with it, so the encoder is checked as well.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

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
// Throws a PackFailure naming the file when its SZDD stream does not expand to exactly
// expandedSize bytes before its data ends.
void CheckSzddStream(const std::string& path, uint64_t expandedSize);
