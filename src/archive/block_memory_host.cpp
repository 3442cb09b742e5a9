// Memory blocks of the host build (tests, fuzz targets and the archive builder).
#include <stdlib.h>

#include "block_memory.h"

void* AllocateZeroed(uint32_t size) {
    return calloc(1, size == 0 ? 1 : size);
}

void FreeBlock(void* block) {
    free(block);
}
