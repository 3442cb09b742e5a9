// Little-endian integers of the archive, read from and written to byte runs.
#pragma once

#include <stdint.h>

__attribute__((always_inline)) inline uint16_t ReadUint16(const unsigned char* bytes) {
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

__attribute__((always_inline)) inline uint32_t ReadUint32(const unsigned char* bytes) {
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

__attribute__((always_inline)) inline uint64_t ReadUint64(const unsigned char* bytes) {
    return (uint64_t)ReadUint32(bytes) | ((uint64_t)ReadUint32(bytes + 4) << 32);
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
