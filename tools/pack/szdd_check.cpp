// Expanding an SZDD file with libmspack into a sink that only counts. The decoder, like the
// platform's, expands until the stream's data ends, so a stream that was cut off or has bytes
// appended expands to another size than its header states.
#include "szdd_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mspack.h>

#include "pack_failure.h"

namespace {

// The output name that the layer takes for the counting sink, never opened as a file.
const char SINK_NAME[] = "";

struct CheckedFile {
    FILE* source;
    uint64_t written;
};

// The one stream being checked: the decoder gets no other way to tell files apart.
struct CheckState {
    CheckedFile input;
    CheckedFile sink;
};

CheckState state;

CheckedFile* AsFile(mspack_file* file) {
    return (CheckedFile*)file;
}

mspack_file* OpenFile(mspack_system*, const char* name, int mode) {
    if (mode == MSPACK_SYS_OPEN_WRITE && std::strcmp(name, SINK_NAME) == 0) {
        state.sink.written = 0;
        return (mspack_file*)&state.sink;
    }
    if (mode != MSPACK_SYS_OPEN_READ || state.input.source != nullptr) {
        return nullptr;
    }
    state.input.source = std::fopen(name, "rb");
    return state.input.source == nullptr ? nullptr : (mspack_file*)&state.input;
}

void CloseFile(mspack_file* file) {
    CheckedFile* checked = AsFile(file);
    if (checked->source != nullptr) {
        std::fclose(checked->source);
        checked->source = nullptr;
    }
}

int ReadFile(mspack_file* file, void* buffer, int bytes) {
    CheckedFile* checked = AsFile(file);
    if (checked->source == nullptr || bytes < 0) {
        return -1;
    }
    size_t got = std::fread(buffer, 1, (size_t)bytes, checked->source);
    return std::ferror(checked->source) ? -1 : (int)got;
}

int WriteFile(mspack_file* file, void*, int bytes) {
    CheckedFile* checked = AsFile(file);
    if (checked != &state.sink || bytes < 0) {
        return -1;
    }
    checked->written += (uint64_t)bytes;
    return bytes;
}

int SeekFile(mspack_file* file, off_t offset, int mode) {
    CheckedFile* checked = AsFile(file);
    if (checked->source == nullptr) {
        return -1;
    }
    int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                 : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                               : SEEK_END;
    return fseeko(checked->source, offset, whence) == 0 ? 0 : -1;
}

off_t TellFile(mspack_file* file) {
    CheckedFile* checked = AsFile(file);
    return checked->source == nullptr ? (off_t)-1 : ftello(checked->source);
}

void IgnoreMessage(mspack_file*, const char*, ...) {}

void* Allocate(mspack_system*, size_t bytes) {
    return std::malloc(bytes);
}

void Release(void* pointer) {
    std::free(pointer);
}

void CopyBytes(void* source, void* destination, size_t bytes) {
    std::memcpy(destination, source, bytes);
}

mspack_system checkingSystem = {OpenFile,      CloseFile, ReadFile, WriteFile, SeekFile, TellFile,
                                IgnoreMessage, Allocate,  Release,  CopyBytes, nullptr};

} // namespace

void CheckSzddStream(const std::string& path, uint64_t expandedSize) {
    state = CheckState{};
    msszdd_decompressor* decoder = mspack_create_szdd_decompressor(&checkingSystem);
    if (decoder == nullptr) {
        Fail("cannot start the SZDD decoder to check " + Quote(path));
    }
    msszddd_header* header = decoder->open(decoder, path.c_str());
    int result = header == nullptr ? decoder->last_error(decoder)
                                   : decoder->extract(decoder, header, SINK_NAME);
    if (header != nullptr) {
        decoder->close(decoder, header);
    }
    mspack_destroy_szdd_decompressor(decoder);
    if (state.input.source != nullptr) {
        std::fclose(state.input.source);
        state.input.source = nullptr;
    }
    if (result != MSPACK_ERR_OK || state.sink.written != expandedSize) {
        Fail(Quote(path) + " is not a whole SZDD stream: it does not expand to the " +
             std::to_string(expandedSize) + " bytes its header states");
    }
}
