// Open stdio files owned by a handle that closes them, so that every way out of a function,
// a thrown PackFailure included, closes what it opened.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(FILE* file) const {
        std::fclose(file);
    }
};

using FileHandle = std::unique_ptr<FILE, FileCloser>;

// The file opened for binary reading; throws a PackFailure naming the path when it cannot be.
FileHandle OpenForReading(const std::string& path);
// An anonymous temporary file that disappears when closed.
FileHandle OpenScratchFile();
// Seeks to an absolute offset; throws a PackFailure naming what when it fails.
void SeekTo(FILE* file, int64_t offset, const std::string& what);
