// The archive's checksum over a byte run.
#include "sum64.h"

#include "little_endian.h"

uint64_t Sum64(const unsigned char* bytes, uint32_t count) {
    if (count % 8 != 0) {
        return 0;
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; i += 8) {
        sum += ReadUint64(bytes + i);
    }
    return sum;
}
