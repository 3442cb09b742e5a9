// The stub links no C runtime, yet the compiler may still emit calls to memset and memcpy
// for zeroed or copied records; these small ones serve them.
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
