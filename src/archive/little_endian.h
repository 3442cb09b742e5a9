// Little-endian integers of the archive, read from and written to byte runs.
#pragma once

#include <stdint.h>

// Every machine that reads the archive (the stub's and the builder's, both x86) stores its
// integers little-endian as the archive does, so each value is read as its bytes lie: one
// load, however the value is used afterwards.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the archive's byte order is the host's");

__attribute__((always_inline)) inline uint16_t ReadUint16(const unsigned char* bytes) {
    uint16_t value;
    __builtin_memcpy(&value, bytes, sizeof value);
    return value;
}

__attribute__((always_inline)) inline uint32_t ReadUint32(const unsigned char* bytes) {
    uint32_t value;
    __builtin_memcpy(&value, bytes, sizeof value);
    return value;
}

__attribute__((always_inline)) inline uint64_t ReadUint64(const unsigned char* bytes) {
    uint64_t value;
    __builtin_memcpy(&value, bytes, sizeof value);
    return value;
}

inline void WriteUint16(unsigned char* bytes, uint16_t value) {
    bytes[0] = (unsigned char)value;
    bytes[1] = (unsigned char)(value >> 8);
}

inline void WriteUint32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = (unsigned char)(value >> (8 * i));
    }
}

inline void WriteUint64(unsigned char* bytes, uint64_t value) {
    WriteUint32(bytes, (uint32_t)value);
    WriteUint32(bytes + 4, (uint32_t)(value >> 32));
}
