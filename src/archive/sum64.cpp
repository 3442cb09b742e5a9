// The archive's checksum over a byte run.
#include "sum64.h"

#include "little_endian.h"

uint64_t Sum64(const unsigned char* bytes, uint32_t count) {
    if (count % 8 != 0) {
        return 0;
    }
    uint64_t sum = 0;
    // Every byte of the archive passes through here, twice as fast with the loop's one test
    // at its foot: the stub's size-optimising build would otherwise test at the top and jump.
    const unsigned char* end = bytes + count;
    if (count != 0) {
        do {
            sum += ReadUint64(bytes);
            bytes += 8;
        } while (bytes != end);
    }
    return sum;
}
