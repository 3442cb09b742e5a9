// The compressor for compressed members: SZDD, the format that the platform's LZ library
// expands. A 14-byte header, then LZSS items over a 4 KiB window pre-filled with blanks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// The same stream made chunk by chunk: the input's chunks of 512 KiB are parsed apart from one
// another, on any threads and in any order (each over the 4 KiB window before it and a little
// of the next chunk), and appended to the stream in their order. The stream is the same
// byte for byte however the chunks were spread over threads, and the same as EncodeSzdd's.
struct SzddChunk {
    // The stream's bytes from textStart on: the window before the chunk, the chunk, and the
    // part of the next chunk that its parse runs on into.
    std::vector<unsigned char> text;
    int64_t textStart = 0;
    bool last = false;
    // Per text index from the chunk's start: the longest match and how far back it reads.
    std::vector<unsigned char> matchLength;
    std::vector<uint16_t> matchDistance;
    // The items of the cheapest path from parseStart up to parseEnd (text indexes), where the
    // cheapest paths to every later point meet: their lengths, 1 for a literal.
    size_t parseStart = 0;
    size_t parseEnd = 0;
    std::vector<unsigned char> items;
};

// The number of chunks of a size-byte input (one for an empty input).
size_t CountSzddChunks(uint64_t size);
// Makes room in chunk->text for chunk index of a size-byte input and says which input bytes
// go there: *count bytes from input offset *from into *into.
void StartSzddChunk(uint64_t size, size_t index, SzddChunk* chunk, uint64_t* from, size_t* count,
                    unsigned char** into);
// The input bytes that chunk index of a size-byte input stands for, without the window
// before it and the part of the next chunk it reads on into.
uint64_t CountSzddChunkInput(uint64_t size, size_t index);
// Finds the matches and the cheapest path of a chunk whose text has been read in. Safe to
// call for several chunks at once on different threads.
void ParseSzddChunk(SzddChunk* chunk);

// A group of items: a flag byte, then eight items of one or two bytes.
const size_t SZDD_GROUP_BUFFER_SIZE = 1 + 2 * 8;

// Where a stream's bytes go when they go to no file: in order, a bounded piece at a time.
typedef void (*SzddSink)(void* context, const unsigned char* bytes, size_t count);

// The stream being written: its output (a file, or else a sink), its pending bytes and group
// of items, and the chunk whose items are written up to where the next chunk's path joins
// its own.
struct SzddStream {
    FILE* output = nullptr;
    SzddSink sink = nullptr;
    void* sinkContext = nullptr;
    std::string sourceName;
    std::vector<unsigned char> pending;
    uint64_t written = 0;
    unsigned char group[SZDD_GROUP_BUFFER_SIZE];
    size_t groupLength = 0;
    size_t groupItems = 0;
    SzddChunk held;
    bool holding = false;
    size_t heldItem = 0;
    size_t heldNode = 0;
};
// Starts the stream of a size-byte input with its header; output receives the stream,
// sourceName names the input in messages.
void StartSzddStream(SzddStream* stream, FILE* output, uint64_t size,
                     const std::string& sourceName);
// The same, the stream's bytes passed to sink with context instead of written to a file.
void StartSzddStreamToSink(SzddStream* stream, SzddSink sink, void* context, uint64_t size,
                           const std::string& sourceName);
// Appends the next chunk in order, taking over its contents. stream->written counts what is
// written so far.
void AppendSzddChunk(SzddStream* stream, SzddChunk* chunk);
// Writes the rest of the stream after its last chunk; stream->written is then its length.
void FinishSzddStream(SzddStream* stream);
