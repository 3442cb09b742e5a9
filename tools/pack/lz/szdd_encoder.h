// The compressor for compressed members: SZDD, the format that the platform's LZ library
// expands. A 14-byte header, then LZSS items over a 4 KiB window pre-filled with blanks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The header's layout is the stub's (archive/lz_stream.h); the file name's last character
// is left 0.
#include "archive/lz_stream.h"

// The header's size field holds 32 bits, so a longer stream cannot be compressed.
const uint64_t MAX_SZDD_INPUT_SIZE = 0xFFFFFFFFULL;

// Reads exactly size bytes (at most MAX_SZDD_INPUT_SIZE) from input and writes their SZDD
// form to output, the smallest such stream. Returns true and sets *written to the output's
// length when that length stays below limit; returns false once it has reached limit (checked
// after each parsed chunk of input), the output then being incomplete. Throws a PackFailure,
// naming sourceName, when input ends early or I/O fails.
bool EncodeSzdd(FILE* input, uint64_t size, FILE* output, uint64_t limit, uint64_t* written,
                const std::string& sourceName);
