// Expanding an SZDD stream with libmspack through an I/O layer of our own: the input is a
// range of an open file (a whole file, or a member inside an archive), the output an open
// file or a sink that only counts.
#include "szdd_check.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mspack.h>

#include "archive/little_endian.h"
#include "base/file_handle.h"
#include "base/pack_failure.h"

namespace {

// The names that the layer hands out for the one input and the one output; never opened
// as files.
const char INPUT_NAME[] = "input";
const char OUTPUT_NAME[] = "output";

// The input: length bytes from start in the file, read at position (relative to start).
struct InputRange {
    // Borrowed from the caller: the layer reads and seeks in it but does not close it.
    FILE* file;
    uint64_t start;
    uint64_t length;
    uint64_t position;
    // True between OpenFile and CloseFile for the input. There is one position, so a second open
    // at the same time would disturb the first reader and is refused.
    bool open;
};

// With a null file the sink only counts. A short write sets failed, which stays set until
// ExpandSzddRange looks at it after the decoder is gone.
struct OutputSink {
    FILE* file;
    uint64_t written;
    bool failed;
};

struct ExpandingState;

// The two files of the layer point back to its state and say which of the two they are.
struct LayerFile {
    ExpandingState* state;
    bool isInput;
};

// The I/O layer with its one stream: libmspack hands the layer back to open, so expansions
// running at the same time keep apart.
struct ExpandingState {
    // Must stay the first member: OpenFile gets a pointer to this table and casts it back to the
    // whole state.
    mspack_system system;
    InputRange input;
    OutputSink output;
    // Both layer files hold the address of the state around them, so the state must not be copied
    // or moved once they are set.
    LayerFile inputFile;
    LayerFile outputFile;
};

LayerFile* AsLayerFile(mspack_file* file) {
    return (LayerFile*)file;
}

// Hands out a pointer into the state instead of opening anything, so there is nothing to free on
// close. An unknown name, another mode or an input already open gives null.
mspack_file* OpenFile(mspack_system* self, const char* name, int mode) {
    ExpandingState* state = (ExpandingState*)self;
    if (mode == MSPACK_SYS_OPEN_WRITE && std::strcmp(name, OUTPUT_NAME) == 0) {
        // Each opening of the output starts the count afresh.
        state->output.written = 0;
        return (mspack_file*)&state->outputFile;
    }
    if (mode != MSPACK_SYS_OPEN_READ || std::strcmp(name, INPUT_NAME) != 0 || state->input.open) {
        return nullptr;
    }
    state->input.open = true;
    state->input.position = 0;
    return (mspack_file*)&state->inputFile;
}

void CloseFile(mspack_file* file) {
    LayerFile* layerFile = AsLayerFile(file);
    if (layerFile->isInput) {
        layerFile->state->input.open = false;
    }
}

// Returns the bytes read, 0 at the end of the range and -1 on an error, as libmspack expects from
// its read callback.
int ReadFile(mspack_file* file, void* buffer, int bytes) {
    LayerFile* layerFile = AsLayerFile(file);
    if (!layerFile->isInput || bytes < 0) {
        return -1;
    }
    InputRange* input = &layerFile->state->input;
    // SeekFile may have left the position beyond the range, where the unsigned subtraction would
    // wrap to a huge count. With length 100 and position 90, a request for 2048 bytes is cut to
    // 10.
    uint64_t left = input->position < input->length ? input->length - input->position : 0;
    size_t want = (uint64_t)bytes < left ? (size_t)bytes : (size_t)left;
    if (want == 0) {
        return 0;
    }
    // Seeks before every read, because the layer's position is only a number and the file's own
    // may stand elsewhere. A range starting at 500 with position 90 reads from 590.
    if (fseeko(input->file, (off_t)(input->start + input->position), SEEK_SET) != 0) {
        return -1;
    }
    size_t got = std::fread(buffer, 1, want, input->file);
    if (std::ferror(input->file)) {
        return -1;
    }
    input->position += got;
    return (int)got;
}

int WriteFile(mspack_file* file, void* buffer, int bytes) {
    LayerFile* layerFile = AsLayerFile(file);
    if (layerFile->isInput || bytes < 0) {
        return -1;
    }
    OutputSink* output = &layerFile->state->output;
    // A null file skips the write and falls through to the counting.
    if (output->file != nullptr &&
        std::fwrite(buffer, 1, (size_t)bytes, output->file) != (size_t)bytes) {
        output->failed = true;
        return -1;
    }
    // Reached only when the whole block was taken, so a block that failed halfway adds nothing.
    output->written += (uint64_t)bytes;
    return bytes;
}

// Only moves the stored position; the file itself is moved by the next ReadFile. A target before
// the range is refused, one past its end is accepted and then reads 0 bytes. From the end of a
// 100-byte range, offset -10 gives position 90.
int SeekFile(mspack_file* file, off_t offset, int mode) {
    LayerFile* layerFile = AsLayerFile(file);
    if (!layerFile->isInput) {
        return -1;
    }
    InputRange* input = &layerFile->state->input;
    int64_t base = mode == MSPACK_SYS_SEEK_START ? 0
                   : mode == MSPACK_SYS_SEEK_CUR ? (int64_t)input->position
                                                 : (int64_t)input->length;
    int64_t target = base + (int64_t)offset;
    if (target < 0) {
        return -1;
    }
    input->position = (uint64_t)target;
    return 0;
}

off_t TellFile(mspack_file* file) {
    LayerFile* layerFile = AsLayerFile(file);
    return layerFile->isInput ? (off_t)layerFile->state->input.position : (off_t)-1;
}

// Messages are dropped, since failures reach the caller as error codes.
void IgnoreMessage(mspack_file*, const char*, ...) {}

void* Allocate(mspack_system*, size_t bytes) {
    return std::malloc(bytes);
}

void Release(void* pointer) {
    std::free(pointer);
}

// libmspack passes the source first, memcpy takes the destination first, so the arguments are
// swapped here.
void CopyBytes(void* source, void* destination, size_t bytes) {
    std::memcpy(destination, source, bytes);
}

} // namespace

SzddExpansion ExpandSzddRange(FILE* input, uint64_t offset, uint64_t length, FILE* output) {
    ExpandingState state{};
    state.system = mspack_system{OpenFile,      CloseFile, ReadFile, WriteFile, SeekFile, TellFile,
                                 IgnoreMessage, Allocate,  Release,  CopyBytes, nullptr};
    state.input = InputRange{input, offset, length, 0, false};
    state.output = OutputSink{output, 0, false};
    state.inputFile = LayerFile{&state, true};
    state.outputFile = LayerFile{&state, false};
    // The preset error is what the caller gets when no decoder can be created.
    SzddExpansion result{MSPACK_ERR_NOMEMORY, 0};
    msszdd_decompressor* decoder = mspack_create_szdd_decompressor(&state.system);
    if (decoder == nullptr) {
        return result;
    }
    msszddd_header* header = decoder->open(decoder, INPUT_NAME);
    // A failed open returns no code of its own, so it is asked from the decoder; extract returns
    // its code directly.
    result.error = header == nullptr ? decoder->last_error(decoder)
                                     : decoder->extract(decoder, header, OUTPUT_NAME);
    // The header belongs to the decoder that opened it and has to be closed before that decoder is
    // destroyed.
    if (header != nullptr) {
        decoder->close(decoder, header);
    }
    mspack_destroy_szdd_decompressor(decoder);
    if (state.output.failed && result.error == MSPACK_ERR_OK) {
        result.error = MSPACK_ERR_WRITE;
    }
    // Also set after an error, when it tells how much came out before the decoder stopped.
    result.written = state.output.written;
    return result;
}

SzddCheck CheckSzddRange(FILE* input, uint64_t offset, uint64_t length, uint32_t expandedSize) {
    // Zeroing sets the expansion's error to MSPACK_ERR_OK, so a stream rejected for its header
    // alone carries no libmspack error.
    SzddCheck check{};
    // A range shorter than the header is read as far as it goes: 5 bytes give headerLength 5, and
    // CheckLzHeader judges them.
    check.headerLength = (uint32_t)(length < SZDD_HEADER_SIZE ? length : SZDD_HEADER_SIZE);
    if (fseeko(input, (off_t)offset, SEEK_SET) != 0 ||
        std::fread(check.header, 1, check.headerLength, input) != check.headerLength) {
        check.fault = LZ_FAULT_SHORT_HEADER;
        check.headerLength = 0;
        // Marks a failed read apart from a stream that is merely short: DescribeSzddFault then
        // reports the error code and not a length.
        check.expansion.error = MSPACK_ERR_READ;
        return check;
    }
    check.fault = CheckLzHeader(check.header, check.headerLength, expandedSize);
    if (check.fault != LZ_STREAM_WHOLE) {
        return check;
    }
    check.expansion = ExpandSzddRange(input, offset, length, nullptr);
    // The length is compared only after a clean expansion. After a decoder error the fault keeps
    // LZ_STREAM_WHOLE, and the error alone marks the failure.
    if (check.expansion.error == MSPACK_ERR_OK) {
        check.fault = CheckLzLength(check.expansion.written, expandedSize);
    }
    return check;
}

// Both parts are needed, because a decoder error leaves the fault at LZ_STREAM_WHOLE.
bool IsWholeSzdd(const SzddCheck& check) {
    return check.fault == LZ_STREAM_WHOLE && check.expansion.error == MSPACK_ERR_OK;
}

std::string DescribeSzddFault(const SzddCheck& check, uint32_t expandedSize,
                              const std::string& sizeOwner) {
    // Tested before the fault, which may still say LZ_STREAM_WHOLE when the decoder failed. A
    // stream without any failure ends in the empty string below.
    if (check.expansion.error != MSPACK_ERR_OK) {
        return "its compressed stream does not expand (libmspack error " +
               std::to_string(check.expansion.error) + ")";
    }
    switch (check.fault) {
    case LZ_FAULT_SHORT_HEADER:
        return "its compressed stream is " + std::to_string(check.headerLength) +
               " bytes long, shorter than the " + std::to_string(SZDD_HEADER_SIZE) + "-byte header";
    case LZ_FAULT_MAGIC:
        return "its compressed stream does not begin with the magic SZDD 88 F0 27 33";
    case LZ_FAULT_METHOD:
        return "its compressed stream names the method byte " +
               std::to_string(check.header[SZDD_OFFSET_METHOD]) + ", not 'A'";
    case LZ_FAULT_STATED_SIZE:
        return "its compressed stream's header states " +
               std::to_string(ReadUint32(check.header + SZDD_SIZE_OFFSET)) + " bytes, not the " +
               std::to_string(expandedSize) + " " + sizeOwner + " states";
    case LZ_FAULT_LENGTH:
        return "its compressed stream expands to " + std::to_string(check.expansion.written) +
               " bytes, not the " + std::to_string(expandedSize) + " " + sizeOwner + " states";
    case LZ_STREAM_WHOLE:
        break;
    }
    return std::string();
}

void CheckSzddStream(const std::string& path, uint32_t statedSize) {
    FileHandle input = OpenForReading(path);
    if (fseeko(input.get(), 0, SEEK_END) != 0) {
        FailWithSystemError("cannot read " + Quote(path));
    }
    off_t length = ftello(input.get());
    // Has to come before the cast below, which would turn -1 into an enormous length.
    if (length < 0) {
        FailWithSystemError("cannot read " + Quote(path));
    }
    // The file still stands at its end here; CheckSzddRange seeks to the offset itself.
    SzddCheck check = CheckSzddRange(input.get(), 0, (uint64_t)length, statedSize);
    if (!IsWholeSzdd(check)) {
        Fail(Quote(path) +
             " is not a whole SZDD stream: " + DescribeSzddFault(check, statedSize, "its header"));
    }
}
