// An archive source over a byte run in memory, for host programs that walk a whole archive
// held in memory (the fuzz targets and unit tests of the walk).
#pragma once

#include <stdint.h>

#include "archive_source.h"

// Where a memory source stands in its byte run.
struct MemoryFile {
    const unsigned char* bytes;
    uint64_t size;
    uint64_t position;
};

// Sets the source up to read the size bytes through memory, the archive starting at
// archiveStart. Time stamps are taken as stored; the walk's codes are errno values.
void OpenMemorySource(ArchiveSource* source, MemoryFile* memory, const unsigned char* bytes,
                      uint64_t size, uint64_t archiveStart, uint32_t codePage);
