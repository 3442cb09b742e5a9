// Test helper: runs the builder's SZDD encoder on one file without any size limit, so the
// tests can expand its output with an independent expander, also for inputs that the
// builder would store because compression does not make them smaller.
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "base/file_handle.h"
#include "base/pack_failure.h"
#include "lz/szdd_encoder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: szdd-encode-file INPUT OUTPUT\n");
        return 2;
    }
    try {
        struct stat status;
        if (stat(argv[1], &status) != 0) {
            FailWithSystemError("cannot read " + Quote(argv[1]));
        }
        FileHandle input = OpenForReading(argv[1]);
        FILE* output = std::fopen(argv[2], "wb");
        if (output == nullptr) {
            FailWithSystemError("cannot create " + Quote(argv[2]));
        }
        FileHandle outputHandle(output);
        uint64_t written = 0;
        EncodeSzdd(input.get(), (uint64_t)status.st_size, output, UINT64_MAX, &written, argv[1]);
        if (std::fflush(output) != 0) {
            FailWithSystemError("cannot write " + Quote(argv[2]));
        }
        std::printf("%llu\n", (unsigned long long)written);
        return 0;
    } catch (const PackFailure& failure) {
        std::fprintf(stderr, "szdd-encode-file: %s\n", failure.what());
        return 1;
    }
}
