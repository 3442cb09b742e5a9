// The archive's checksum: the sum modulo 2^64 of the little-endian 64-bit words of a byte
// run, and 0 for a run whose length is not a multiple of 8.
#pragma once

#include <stdint.h>

uint64_t Sum64(const unsigned char* bytes, uint32_t count);
