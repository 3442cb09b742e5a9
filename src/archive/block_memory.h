// Zero-filled memory blocks for the archive records. The stub takes them from the global
// heap; the host build of the platform-free modules takes them from the C library.
#pragma once

#include <stdint.h>

void* AllocateZeroed(uint32_t size);
void FreeBlock(void* block);
