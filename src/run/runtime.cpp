// The stub links no C runtime, yet the compiler may still emit calls to memset and memcpy
// for zeroed or copied records, and to __udivdi3 for a 64-bit quotient; these small ones
// serve them. The build compiles this file apart, so that the linker drops those not called.
#include <stddef.h>

extern "C" void* memset(void* destination, int value, size_t count) {
    unsigned char* p = (unsigned char*)destination;
    while (count-- != 0) {
        *p++ = (unsigned char)value;
    }
    return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* to = (unsigned char*)destination;
    const unsigned char* from = (const unsigned char*)source;
    while (count-- != 0) {
        *to++ = *from++;
    }
    return destination;
}

// Unsigned 64-bit division, which the compiler calls for a 64-bit quotient on this 32-bit
// target. Bit by bit: the few divisions in the stub are not on any hot path, and the compiler
// library's own routine brings unwind tables that cost a section of their own.
extern "C" unsigned long long __udivdi3(unsigned long long dividend, unsigned long long divisor) {
    unsigned long long remainder = 0;
    for (int bit = 0; bit < 64; ++bit) {
        remainder = (remainder << 1) | (dividend >> 63);
        dividend <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            dividend |= 1;
        }
    }
    return dividend;
}
