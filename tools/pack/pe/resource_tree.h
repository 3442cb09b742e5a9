// A PE file's resources as a flat list of items (type, name, language, data), read from its
// resource directory and written back as the contents of a new resource section. Types and
// names are ids or UTF-16 names; every item of the stub is kept unless the caller replaces it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe_image.h"

const uint32_t RESOURCE_ICON = 3;
const uint32_t RESOURCE_DIALOG = 5;
const uint32_t RESOURCE_STRING = 6;
const uint32_t RESOURCE_DATA = 10;
const uint32_t RESOURCE_GROUP_ICON = 14;
const uint32_t RESOURCE_VERSION = 16;
const uint32_t RESOURCE_MANIFEST = 24;

// A type or a name: an id, or (named) a text of UTF-16 units.
struct ResourceKey {
    bool named = false;
    uint32_t id = 0;
    std::u16string name;
};

struct ResourceItem {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::vector<unsigned char> data;
};

using ResourceTree = std::vector<ResourceItem>;

ResourceKey ResourceId(uint32_t id);
// Every item below the file's resource directory; throws a PackFailure naming what when the
// directory is malformed.
ResourceTree ReadResourceTree(const PeFile& file, const std::string& what);
// The items of the type (and, unless anyName, of the id), in the order of the directory.
std::vector<const ResourceItem*> FindResources(const ResourceTree& tree, uint32_t type,
                                               bool anyName, uint32_t id);
// Removes the items of the type with the id, in every language.
void RemoveResources(ResourceTree* tree, uint32_t type, uint32_t id);
// The bytes of a resource section at sectionAddress holding the items: directories sorted as
// the loader's search needs them (names before ids, each in ascending order), then names,
// data entries and the data itself, each datum on an 8-byte boundary.
std::vector<unsigned char> WriteResourceSection(const ResourceTree& tree, uint32_t sectionAddress);
