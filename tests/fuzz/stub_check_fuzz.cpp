// Fuzz target: the stub check and the packed-file check over the first bytes of a file, as
// the builder reads them. A stub it accepts is at most 99,999 bytes long and names its own
// size; an archive offset it finds is the stub's own reading of five characters, folded
// without a digit check into 32 bits, and never 0.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "base/pack_failure.h"
#include "pe/stub_check.h"

const int64_t MAX_STUB_SIZE = 99999;
const int64_t MAX_ARCHIVE_OFFSET = 0xFFFFFFFF;

// Names the broken property on stderr, so that a finding says what it is.
static void Require(bool condition, const char* property) {
    if (!condition) {
        fprintf(stderr, "property broken: %s\n", property);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    try {
        int64_t stubSize = CheckStubBytes(bytes, (int64_t)size, "fuzz");
        Require(stubSize == (int64_t)size && stubSize <= MAX_STUB_SIZE,
                "stubSize == (int64_t)size && stubSize <= MAX_STUB_SIZE");
    } catch (const PackFailure&) {
    }
    try {
        int64_t start = ReadArchiveStart(bytes, "fuzz");
        Require(start > 0 && start <= MAX_ARCHIVE_OFFSET,
                "start > 0 && start <= MAX_ARCHIVE_OFFSET");
    } catch (const PackFailure&) {
    }
    return 0;
}
