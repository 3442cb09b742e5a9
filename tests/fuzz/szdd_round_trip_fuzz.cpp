// Fuzz target: the builder's SZDD encoder against libmspack's SZDD decoder. Whatever the
// input, the stream must carry the header the stub requires, the decoder must give back
// exactly its bytes, and a size limit at the encoded length must stop the encoder.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mspack.h>

#include <string>
#include <vector>

#include "archive/lz_stream.h"
#include "lz/szdd_encoder.h"

const size_t LIMIT_CHECK_MAX_INPUT = 4096;

static void Require(bool condition) {
    if (!condition) {
        abort();
    }
}

// The decoder reads and writes through an mspack_system; here its "file names" are the
// addresses of these records, so nothing touches the disk.
struct MemoryStream {
    std::vector<unsigned char> bytes;
    size_t position = 0;
};

static mspack_file* OpenStream(mspack_system*, const char* name, int mode) {
    MemoryStream* stream = (MemoryStream*)name;
    if (mode == MSPACK_SYS_OPEN_WRITE) {
        stream->bytes.clear();
    }
    stream->position = 0;
    return (mspack_file*)stream;
}

static void CloseStream(mspack_file*) {}

static int ReadStream(mspack_file* file, void* buffer, int count) {
    MemoryStream* stream = (MemoryStream*)file;
    size_t left = stream->bytes.size() - stream->position;
    size_t got = (size_t)count < left ? (size_t)count : left;
    memcpy(buffer, stream->bytes.data() + stream->position, got);
    stream->position += got;
    return (int)got;
}

static int WriteStream(mspack_file* file, void* buffer, int count) {
    MemoryStream* stream = (MemoryStream*)file;
    const unsigned char* bytes = (const unsigned char*)buffer;
    stream->bytes.insert(stream->bytes.end(), bytes, bytes + count);
    return count;
}

static int SeekStream(mspack_file* file, off_t offset, int mode) {
    MemoryStream* stream = (MemoryStream*)file;
    off_t base = mode == MSPACK_SYS_SEEK_START ? 0
                 : mode == MSPACK_SYS_SEEK_CUR ? (off_t)stream->position
                                               : (off_t)stream->bytes.size();
    off_t target = base + offset;
    if (target < 0 || target > (off_t)stream->bytes.size()) {
        return -1;
    }
    stream->position = (size_t)target;
    return 0;
}

static off_t TellStream(mspack_file* file) {
    return (off_t)((MemoryStream*)file)->position;
}

static void IgnoreMessage(mspack_file*, const char*, ...) {}

static void* AllocateBytes(mspack_system*, size_t size) {
    return malloc(size);
}

static void FreeBytes(void* block) {
    free(block);
}

static void CopyBytes(void* from, void* to, size_t size) {
    memmove(to, from, size);
}

static mspack_system memorySystem = {OpenStream, CloseStream, ReadStream,    WriteStream,
                                     SeekStream, TellStream,  IgnoreMessage, AllocateBytes,
                                     FreeBytes,  CopyBytes,   nullptr};

// The encoder's output for the input, through stdio streams over memory.
static bool Encode(const uint8_t* data, size_t size, uint64_t limit,
                   std::vector<unsigned char>* out, uint64_t* written) {
    // fmemopen needs at least one byte of buffer; the encoder reads only size bytes.
    unsigned char spare = 0;
    FILE* input = fmemopen(size == 0 ? &spare : (void*)data, size == 0 ? 1 : size, "rb");
    Require(input != nullptr);
    char* buffer = nullptr;
    size_t bufferSize = 0;
    FILE* output = open_memstream(&buffer, &bufferSize);
    Require(output != nullptr);
    bool finished = EncodeSzdd(input, size, output, limit, written, "fuzz input");
    fclose(output);
    fclose(input);
    out->assign(buffer, buffer + bufferSize);
    free(buffer);
    return finished;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> encoded;
    uint64_t written = 0;
    Require(Encode(data, size, UINT64_MAX, &encoded, &written));
    Require(written == encoded.size());
    // The stub takes the encoder's stream only with the standard header stating the size.
    Require(CheckLzHeader(encoded.data(), (uint32_t)encoded.size(), (uint32_t)size) ==
            LZ_STREAM_WHOLE);

    msszdd_decompressor* decoder = mspack_create_szdd_decompressor(&memorySystem);
    Require(decoder != nullptr);
    MemoryStream packed;
    packed.bytes = encoded;
    MemoryStream expanded;
    msszddd_header* header = decoder->open(decoder, (const char*)&packed);
    Require(header != nullptr);
    Require(header->format == MSSZDD_FMT_NORMAL);
    Require((size_t)header->length == size);
    Require(decoder->extract(decoder, header, (const char*)&expanded) == MSPACK_ERR_OK);
    decoder->close(decoder, header);
    mspack_destroy_szdd_decompressor(decoder);
    Require(expanded.bytes.size() == size);
    Require(size == 0 || memcmp(expanded.bytes.data(), data, size) == 0);

    // At a limit of exactly the encoded length the encoder gives up. The limit does not
    // depend on the bytes, so short inputs suffice to check it.
    if (size <= LIMIT_CHECK_MAX_INPUT) {
        std::vector<unsigned char> cut;
        uint64_t cutWritten = 0;
        Require(!Encode(data, size, written, &cut, &cutWritten));
    }
    return 0;
}
