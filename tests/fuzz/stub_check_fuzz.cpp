// Fuzz target: the stub check and the packed-file check over the first bytes of a file, as
// the builder reads them. A stub it accepts is at most 99,999 bytes long and names its own
// size; an archive offset it finds is the stub's own reading of five characters, folded
// without a digit check into 32 bits, and never 0. The PE reader given only a part of the
// bytes reads what it reads from all of them, and reads every header that lies within it.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "base/pack_failure.h"
#include "pe/pe_image.h"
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

static bool SameSections(const PeFile& one, const PeFile& other) {
    if (one.sections.size() != other.sections.size()) {
        return false;
    }
    for (size_t i = 0; i < one.sections.size(); ++i) {
        const PeSection& a = one.sections[i];
        const PeSection& b = other.sections[i];
        if (a.name != b.name || a.headerOffset != b.headerOffset ||
            a.virtualAddress != b.virtualAddress || a.virtualSize != b.virtualSize ||
            a.rawPointer != b.rawPointer || a.rawSize != b.rawSize) {
            return false;
        }
    }
    return true;
}

// The reader over the first bytes (as many as the last byte chooses) and over all of them.
static void CheckWindowedReading(const std::vector<unsigned char>& bytes) {
    size_t window = bytes.empty() ? 0 : bytes.back() * bytes.size() / 256;
    PeFile whole = ReadPeHeaders(bytes);
    PeFile part = ReadPeHeaders(std::vector<unsigned char>(bytes.begin(), bytes.begin() + window));
    if (HasPeHeaders(part)) {
        Require(HasPeHeaders(whole) && part.format == whole.format &&
                    part.directoryCount == whole.directoryCount &&
                    part.directories == whole.directories && part.headersEnd == whole.headersEnd &&
                    SameSections(part, whole),
                "the headers read from part of the bytes are those of the whole");
    }
    if (HasPeHeaders(whole) && window >= whole.headersEnd) {
        Require(HasPeHeaders(part), "every header within the bytes given is read");
    }
    if (part.outside == PE_WITHIN_BYTES && part.format == PE_FORMAT_NONE) {
        Require(whole.format == PE_FORMAT_NONE, "bytes that are no PE file are none in the whole");
    }
    if (part.outside != PE_WITHIN_BYTES) {
        Require(whole.outside == PE_WITHIN_BYTES || whole.outside >= part.outside,
                "a structure outside part of the bytes is not outside earlier in the whole");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    CheckWindowedReading(bytes);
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
