// The memory source: seeks and reads behave as on a file, so a seek past the end succeeds
// and the reads there return nothing.
#include "memory_source.h"

#include <errno.h>
#include <string.h>

#include "block_memory.h"
#include "../run/error_state.h"

static int SeekMemory(void* file, uint64_t position) {
    ((MemoryFile*)file)->position = position;
    // A successful seek clears whatever code an earlier call left in the shared error state.
    errorState.errorCode = 0;
    return 1;
}

static uint32_t ReadMemory(void* file, unsigned char* bytes, uint32_t count, int* succeeded) {
    MemoryFile* memory = (MemoryFile*)file;
    *succeeded = 1;
    // Tested before the subtraction below, which would wrap to a huge count for a position past
    // the end.
    if (memory->position >= memory->size) {
        return 0;
    }
    uint64_t left = memory->size - memory->position;
    // A short read still counts as succeeded: with size 10, position 8 and count 4, got is 2.
    uint32_t got = left < count ? (uint32_t)left : count;
    memcpy(bytes, memory->bytes + memory->position, got);
    memory->position += got;
    return got;
}

static int KeepTimeStamp(uint64_t*) {
    return 1;
}

static void* AllocateMemory(uint64_t size) {
    // A larger size is refused before the cast, which would turn 0x100000001 into a request for 1
    // byte.
    void* block = size > 0xFFFFFFFFu ? 0 : AllocateZeroed((uint32_t)size);
    if (block == 0) {
        errorState.errorCode = ENOMEM;
    }
    return block;
}

static void RecordErrno() {
    errorState.errorCode = errno;
}

void OpenMemorySource(ArchiveSource* source, MemoryFile* memory, const unsigned char* bytes,
                      uint64_t size, uint64_t archiveStart, uint32_t codePage) {
    memory->bytes = bytes;
    memory->size = size;
    memory->position = 0;
    // Only pointers are kept, so memory and the bytes must outlive the source's use.
    source->file = memory;
    source->size = size;
    source->archiveStart = archiveStart;
    source->codePage = codePage;
    source->seek = SeekMemory;
    source->read = ReadMemory;
    source->toUniversalTime = KeepTimeStamp;
    source->allocate = AllocateMemory;
    source->recordError = RecordErrno;
}
