// A PE file's resources as a flat list of items (type, name, language, data), read from its
// resource directory and written back as the contents of a new resource section. Types and
// names are ids or UTF-16 names; every item of the stub is kept unless the caller replaces it.
// Also the reading of one table or data entry of a resource directory, within the bytes the
// PE reader was given, which the stub check uses to find string 1.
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

// A resource directory where a reader finds it: length bytes of the file's bytes from base.
// Every offset in it is relative to base.
struct ResourceDirectory {
    const PeFile* file = nullptr;
    size_t base = 0;
    size_t length = 0;
};

// One table of a resource directory: its named entries, then its id entries, each a key word
// and a target word (the offset of a table, with the high bit, or of a data entry).
struct ResourceTable {
    const unsigned char* entries = nullptr;
    size_t namedCount = 0;
    size_t idCount = 0;
};

struct ResourceDataEntry {
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t codePage = 0;
};

// True when length bytes at the offset lie within the directory.
bool IsWithinDirectory(const ResourceDirectory& directory, uint64_t offset, uint64_t length);
// The table at the offset; false when it or its entries lie outside the directory.
bool ReadResourceTable(const ResourceDirectory& directory, uint64_t offset, ResourceTable* table);
// The target word of the table's first id entry with the id (with anyId, of its first id
// entry); 0 when there is none.
uint32_t FindResourceEntry(const ResourceTable& table, bool anyId, uint32_t id);
// The data entry at the offset; false when it lies outside the directory.
bool ReadResourceDataEntry(const ResourceDirectory& directory, uint64_t offset,
                           ResourceDataEntry* entry);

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
