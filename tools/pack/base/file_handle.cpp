// Opening and seeking the builder's files.
#include "file_handle.h"

#include "pack_failure.h"

FileHandle OpenForReading(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        FailWithSystemError("cannot open " + Quote(path));
    }
    return FileHandle(file);
}

FileHandle OpenScratchFile() {
    // The stream from tmpfile is open for both writing and reading, so one handle serves to fill
    // the file and read it back.
    FILE* file = std::tmpfile();
    if (file == nullptr) {
        FailWithSystemError("cannot create a temporary file");
    }
    return FileHandle(file);
}

void SeekTo(FILE* file, int64_t offset, const std::string& what) {
    // fseeko takes an off_t where fseek takes a long, which may be narrower.
    if (fseeko(file, (off_t)offset, SEEK_SET) != 0) {
        FailWithSystemError("cannot seek in " + what);
    }
}
