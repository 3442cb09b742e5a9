// Fuzz target: a stub's PE headers and resource directory read as branding reads them, the
// resource section written back and the image rebuilt with it. The items take no more than
// a small multiple of the input; a rebuilt image reads back to the same items, and a second
// rebuild from them gives the same bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "base/pack_failure.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"

// The reader's own bound on the bytes its items take, per byte of the file.
const uint64_t ITEM_BYTES_PER_INPUT_BYTE = 2;
// The rebuilt resource section is padded to the file alignment, at most 64 KiB.
const size_t MAX_PADDING = 64 * 1024;
const size_t IMAGE_PARTS_FROM_INPUT = 3;

// Names the broken property on stderr, so that a finding says what it is.
static void Require(bool condition, const char* property) {
    if (!condition) {
        fprintf(stderr, "property broken: %s\n", property);
        abort();
    }
}

static bool KeyBefore(const ResourceKey& one, const ResourceKey& other) {
    if (one.named != other.named) {
        return one.named;
    }
    return one.named ? one.name < other.name : one.id < other.id;
}

static bool SameKey(const ResourceKey& one, const ResourceKey& other) {
    return !KeyBefore(one, other) && !KeyBefore(other, one);
}

static bool ItemBefore(const ResourceItem& one, const ResourceItem& other) {
    if (!SameKey(one.type, other.type)) {
        return KeyBefore(one.type, other.type);
    }
    if (!SameKey(one.name, other.name)) {
        return KeyBefore(one.name, other.name);
    }
    return one.language < other.language;
}

static bool SameItem(const ResourceItem& one, const ResourceItem& other) {
    return SameKey(one.type, other.type) && SameKey(one.name, other.name) &&
           one.language == other.language && one.codePage == other.codePage &&
           one.data == other.data;
}

static std::vector<unsigned char> WriteResources(const PeFile& file, const ResourceTree& tree) {
    const PeSection& section = file.sections[FindResourceSection(file, "fuzz")];
    return WriteResourceSection(tree, section.virtualAddress);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PeFile file;
    ResourceTree tree;
    try {
        file = ParsePeFile(std::vector<unsigned char>(data, data + size), "fuzz");
        tree = ReadResourceTree(file, "fuzz");
    } catch (const PackFailure&) {
        return 0;
    }
    uint64_t itemBytes = 0;
    for (const ResourceItem& item : tree) {
        itemBytes += item.data.size();
    }
    Require(itemBytes <= ITEM_BYTES_PER_INPUT_BYTE * size && tree.size() <= size,
            "itemBytes <= ITEM_BYTES_PER_INPUT_BYTE * size && tree.size() <= size");
    std::vector<unsigned char> resources = WriteResources(file, tree);
    std::vector<unsigned char> image;
    try {
        image = ReplaceResourceSection(file, resources, "fuzz");
    } catch (const PackFailure&) {
        return 0;
    }
    // The bytes in front of the resources, the moved base relocations and what lay behind
    // the last section each come from the input once.
    Require(image.size() <= IMAGE_PARTS_FROM_INPUT * size + resources.size() + MAX_PADDING,
            "image.size() <= IMAGE_PARTS_FROM_INPUT * size + resources.size() + MAX_PADDING");
    // What the rebuild accepts it must be able to read back, item for item.
    PeFile rebuilt = ParsePeFile(image, "rebuilt");
    ResourceTree again = ReadResourceTree(rebuilt, "rebuilt");
    std::stable_sort(tree.begin(), tree.end(), ItemBefore);
    std::stable_sort(again.begin(), again.end(), ItemBefore);
    Require(tree.size() == again.size(), "tree.size() == again.size()");
    for (size_t i = 0; i < tree.size(); ++i) {
        Require(SameItem(tree[i], again[i]), "SameItem(tree[i], again[i])");
    }
    Require(
        ReplaceResourceSection(rebuilt, WriteResources(rebuilt, again), "rebuilt") == image,
        "ReplaceResourceSection(rebuilt, WriteResources(rebuilt, again), \"rebuilt\") == image");
    return 0;
}
