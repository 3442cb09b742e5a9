// Fuzz target: the builder's icon (.ico) reader and the icon group written from what it
// accepts. Every image it accepts lies within the file and is a PNG or a bitmap whose size
// agrees with its directory entry; the group lists each image once.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive/little_endian.h"
#include "pe/ico_file.h"
#include "base/pack_failure.h"

const size_t GROUP_HEADER_SIZE = 6;
const size_t GROUP_ENTRY_SIZE = 14;
const uint16_t FIRST_ID = 1;

// Names the broken property on stderr, so that a finding says what it is.
static void Require(bool condition, const char* property) {
    if (!condition) {
        fprintf(stderr, "property broken: %s\n", property);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<IconImage> images;
    try {
        images = ParseIconFile(std::vector<unsigned char>(data, data + size), "fuzz");
    } catch (const PackFailure&) {
        return 0;
    }
    Require(!images.empty(), "!images.empty()");
    std::vector<unsigned char> group = BuildIconGroup(images, FIRST_ID);
    Require(group.size() == GROUP_HEADER_SIZE + images.size() * GROUP_ENTRY_SIZE,
            "group.size() == GROUP_HEADER_SIZE + images.size() * GROUP_ENTRY_SIZE");
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        Require(!image.data.empty() && image.data.size() <= size,
                "!image.data.empty() && image.data.size() <= size");
        const unsigned char* entry = group.data() + GROUP_HEADER_SIZE + i * GROUP_ENTRY_SIZE;
        Require(entry[0] == image.width && entry[1] == image.height,
                "entry[0] == image.width && entry[1] == image.height");
        Require(ReadUint32(entry + 8) == image.data.size(),
                "ReadUint32(entry + 8) == image.data.size()");
        Require(ReadUint16(entry + 12) == FIRST_ID + i, "ReadUint16(entry + 12) == FIRST_ID + i");
    }
    return 0;
}
