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

// The I/O layer with the one stream it checks: libmspack hands the layer back to open, so
// checks running at the same time keep apart.
struct CheckingSystem {
    mspack_system system;
    CheckedFile input;
    CheckedFile sink;
};

CheckedFile* AsFile(mspack_file* file) {
    return (CheckedFile*)file;
}

mspack_file* OpenFile(mspack_system* self, const char* name, int mode) {
    CheckingSystem* checking = (CheckingSystem*)self;
    if (mode == MSPACK_SYS_OPEN_WRITE && std::strcmp(name, SINK_NAME) == 0) {
        checking->sink.written = 0;
        return (mspack_file*)&checking->sink;
    }
    if (mode != MSPACK_SYS_OPEN_READ || checking->input.source != nullptr) {
        return nullptr;
    }
    checking->input.source = std::fopen(name, "rb");
    return checking->input.source == nullptr ? nullptr : (mspack_file*)&checking->input;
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
    if (checked->source != nullptr || bytes < 0) {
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

} // namespace

void CheckSzddStream(const std::string& path, uint64_t expandedSize) {
    CheckingSystem checking{};
    checking.system =
        mspack_system{OpenFile,      CloseFile, ReadFile, WriteFile, SeekFile, TellFile,
                      IgnoreMessage, Allocate,  Release,  CopyBytes, nullptr};
    msszdd_decompressor* decoder = mspack_create_szdd_decompressor(&checking.system);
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
    if (checking.input.source != nullptr) {
        std::fclose(checking.input.source);
    }
    if (result != MSPACK_ERR_OK || checking.sink.written != expandedSize) {
        Fail(Quote(path) + " is not a whole SZDD stream: it does not expand to the " +
             std::to_string(expandedSize) + " bytes its header states");
    }
}
