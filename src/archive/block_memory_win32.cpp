// Memory blocks of the stub: the global heap, zero-filled.
#include <windows.h>

#include "block_memory.h"

void* AllocateZeroed(uint32_t size) {
    // A block of no bytes is still a block: an empty catalogue is not "out of memory".
    return GlobalAlloc(GPTR, size == 0 ? 1 : size);
}

void FreeBlock(void* block) {
    if (block != 0) {
        GlobalFree(block);
    }
}
