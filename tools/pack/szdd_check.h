// A stream that another compressor made is checked by expanding it at pack time with an
// independent decoder (libmspack), so that an archive never carries a member that would
// expand to less than its stated size or not at all.
#pragma once

#include <cstdint>
#include <string>

// Throws a PackFailure naming the file when its SZDD stream does not expand to exactly
// expandedSize bytes before its data ends.
void CheckSzddStream(const std::string& path, uint64_t expandedSize);
