// Reading a resource directory into a flat list and writing a list back as a section.
#include "resource_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "archive/little_endian.h"
#include "base/pack_failure.h"

namespace {

const size_t DIRECTORY_HEADER_SIZE = 16;
const size_t DIRECTORY_NAMED_COUNT = 12;
const size_t DIRECTORY_ID_COUNT = 14;
// A table entry: the key word, then the target word.
const size_t DIRECTORY_ENTRY_SIZE = 8;
const size_t ENTRY_TARGET = 4;
// A data entry: the data's address, its length, its code page and a reserved word.
const size_t DATA_ENTRY_SIZE = 16;
const size_t DATA_ENTRY_LENGTH = 4;
const size_t DATA_ENTRY_CODE_PAGE = 8;
// In a key word this bit marks the other 31 bits as the offset of a name; in a target word it
// marks them as the offset of another table rather than a data entry.
const uint32_t HIGH_BIT = 0x80000000u;
const size_t UNIT_SIZE = 2;
// Type, name, language.
const int TREE_DEPTH = 3;
const size_t DATA_ALIGNMENT = 8;
const size_t ENTRY_ALIGNMENT = 4;
// The items may take at most this many times the file's own bytes: in a well-formed
// directory no two data entries share bytes, and only the names are copied per item.
const uint64_t ITEM_BYTES_PER_FILE_BYTE = 2;

// The state one walk carries through the recursion of ReadDirectory. Both directories and
// itemBytes cover the whole tree, so they must not be reset between branches.
struct TreeReader {
    const PeFile* file;
    ResourceDirectory directory;
    std::string what;
    // The directories read so far, by offset: each is read once, so shared or looping
    // directories cannot multiply the items.
    std::set<uint32_t> directories;
    uint64_t itemBytes = 0;
};

[[noreturn]] void FailMalformed(const TreeReader& reader) {
    Fail(reader.what + " has a malformed resource directory");
}

// The offset and length are 64 bits wide, so sums and products of 32-bit values from the file
// reach the check without wrapping.
void CheckSpan(const TreeReader& reader, uint64_t offset, uint64_t length) {
    if (!IsWithinDirectory(reader.directory, offset, length)) {
        FailMalformed(reader);
    }
}

// A clear high bit makes the word an id. Otherwise it leads to a 16-bit count and that many UTF-16
// units: 0x80000120 with a count of 5 reads the count at 0x120 and ten bytes from 0x122.
ResourceKey ReadKey(const TreeReader& reader, uint32_t word) {
    if ((word & HIGH_BIT) == 0) {
        return ResourceId(word);
    }
    uint32_t offset = word & ~HIGH_BIT;
    // The count must be known to lie within the directory before it is read, and the units it
    // announces before the loop reads them; hence two checks.
    CheckSpan(reader, offset, UNIT_SIZE);
    const unsigned char* at = reader.file->bytes.data() + reader.directory.base + offset;
    size_t count = ReadUint16(at);
    CheckSpan(reader, offset + UNIT_SIZE, count * UNIT_SIZE);
    ResourceKey key;
    key.named = true;
    for (size_t i = 0; i < count; ++i) {
        key.name.push_back((char16_t)ReadUint16(at + UNIT_SIZE + i * UNIT_SIZE));
    }
    return key;
}

// Counts the bytes an item takes before it is made, and refuses a tree whose items would
// take more than the file's own size allows.
void CountItemBytes(TreeReader* reader, const ResourceItem& path, uint32_t dataLength) {
    reader->itemBytes += dataLength + UNIT_SIZE * (path.type.name.size() + path.name.name.size());
    uint64_t limit = ITEM_BYTES_PER_FILE_BYTE * reader->file->bytes.size();
    // The total is compared after the item is added but before its data is copied. For a file of
    // 1000 bytes, a total of 2000 still passes and 2001 throws.
    if (reader->itemBytes > limit) {
        Fail(reader->what + " has resources that overlap: read out, they would take more than " +
             std::to_string(limit) + " bytes, twice its own size");
    }
}

// Walks one table and recurses for each subdirectory. The one path object is shared by all levels:
// each level overwrites its own part, and a leaf appends a copy of the whole to the tree. Items
// therefore come out in the order of the directory's entries.
void ReadDirectory(TreeReader* reader, uint32_t offset, int depth, ResourceItem* path,
                   ResourceTree* tree) {
    // The offset is recorded before the table is read, so a directory that leads back to itself or
    // to a parent is caught on the next call.
    if (!reader->directories.insert(offset).second) {
        Fail(reader->what + " has a resource directory at offset " + std::to_string(offset) +
             " of its resource section that is reached twice");
    }
    ResourceTable table;
    if (!ReadResourceTable(reader->directory, offset, &table)) {
        FailMalformed(*reader);
    }
    size_t count = table.namedCount + table.idCount;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = table.entries + i * DIRECTORY_ENTRY_SIZE;
        uint32_t keyWord = ReadUint32(entry);
        uint32_t target = ReadUint32(entry + ENTRY_TARGET);
        bool isDirectory = (target & HIGH_BIT) != 0;
        // Depths 0 and 1 must lead to tables and depth 2 to data. A data entry directly below a
        // type, or a fourth level of tables, is refused, which also bounds the recursion at three
        // calls.
        if (isDirectory != (depth < TREE_DEPTH - 1)) {
            FailMalformed(*reader);
        }
        if (depth == 0) {
            path->type = ReadKey(*reader, keyWord);
        } else if (depth == 1) {
            path->name = ReadKey(*reader, keyWord);
        } else {
            path->language = (uint16_t)keyWord;
        }
        if (isDirectory) {
            ReadDirectory(reader, target & ~HIGH_BIT, depth + 1, path, tree);
            continue;
        }
        ResourceDataEntry data;
        size_t at = 0;
        // The data's address is a virtual address of the image, not an offset in the directory, so
        // it is mapped through the section table. The default reach requires the data to lie in a
        // section's raw data.
        if (!ReadResourceDataEntry(reader->directory, target, &data) ||
            !MapAddress(*reader->file, data.address, data.length, &at)) {
            FailMalformed(*reader);
        }
        // This must come before the assignment below, so that an oversized tree is refused without
        // allocating the item that exceeds the limit.
        CountItemBytes(reader, *path, data.length);
        path->codePage = data.codePage;
        path->data.assign(reader->file->bytes.begin() + at,
                          reader->file->bytes.begin() + at + data.length);
        tree->push_back(*path);
    }
}

// Puts names before ids, names by the values of their UTF-16 units and ids by number. The
// comparison of names is case-sensitive.
bool KeyLess(const ResourceKey& one, const ResourceKey& other) {
    if (one.named != other.named) {
        return one.named;
    }
    return one.named ? one.name < other.name : one.id < other.id;
}

// Equality is derived from KeyLess so that grouping agrees with sorting. For named keys the id
// plays no part.
bool KeyEqual(const ResourceKey& one, const ResourceKey& other) {
    return !KeyLess(one, other) && !KeyLess(other, one);
}

bool ItemLess(const ResourceItem* one, const ResourceItem* other) {
    if (!KeyEqual(one->type, other->type)) {
        return KeyLess(one->type, other->type);
    }
    if (!KeyEqual(one->name, other->name)) {
        return KeyLess(one->name, other->name);
    }
    return one->language < other->language;
}

void PadTo(std::vector<unsigned char>* bytes, size_t alignment) {
    while (bytes->size() % alignment != 0) {
        bytes->push_back(0);
    }
}

// One directory table of the section being written: its entries' keys and what each leads to
// (a table, or a data entry at the language level).
struct Table {
    // Runs parallel to targets: entry i of the table has keys[i] and targets[i].
    std::vector<ResourceKey> keys;
    // Indexes, not offsets: into the list of tables, or into the list of leaves when leadsToData
    // is set. They become offsets only once the layout is fixed.
    std::vector<size_t> targets;
    bool leadsToData = false;
    size_t offset = 0;
};

// Returns an index because a pointer or reference to a table would become invalid when the vector
// grows.
size_t AddTable(std::vector<Table>* tables, bool leadsToData) {
    tables->push_back(Table());
    tables->back().leadsToData = leadsToData;
    return tables->size() - 1;
}

size_t TableSize(const Table& table) {
    return DIRECTORY_HEADER_SIZE + table.keys.size() * DIRECTORY_ENTRY_SIZE;
}

} // namespace

ResourceKey ResourceId(uint32_t id) {
    ResourceKey key;
    key.id = id;
    return key;
}

// The first comparison keeps the subtraction from going below zero, and no sum is formed that
// could overflow. With a length of 100, offset 90 admits 10 bytes but not 11, and offset 100
// admits only an empty span.
bool IsWithinDirectory(const ResourceDirectory& directory, uint64_t offset, uint64_t length) {
    return offset <= directory.length && length <= directory.length - offset;
}

// Once the header fits, the table is filled in even if its entries then prove to lie outside, so
// it may be used only when the result is true. Its entries pointer leads into the file's bytes and
// is valid only while those stay unchanged.
bool ReadResourceTable(const ResourceDirectory& directory, uint64_t offset, ResourceTable* table) {
    if (!IsWithinDirectory(directory, offset, DIRECTORY_HEADER_SIZE)) {
        return false;
    }
    const unsigned char* header = directory.file->bytes.data() + directory.base + offset;
    table->namedCount = ReadUint16(header + DIRECTORY_NAMED_COUNT);
    table->idCount = ReadUint16(header + DIRECTORY_ID_COUNT);
    table->entries = header + DIRECTORY_HEADER_SIZE;
    return IsWithinDirectory(directory, offset + DIRECTORY_HEADER_SIZE,
                             (uint64_t)(table->namedCount + table->idCount) * DIRECTORY_ENTRY_SIZE);
}

// The search starts behind the named entries and is linear, so it does not depend on the ids being
// sorted. The target is returned with its high bit, which the caller must mask off before using it
// as an offset.
uint32_t FindResourceEntry(const ResourceTable& table, bool anyId, uint32_t id) {
    for (size_t i = table.namedCount; i < table.namedCount + table.idCount; ++i) {
        const unsigned char* entry = table.entries + i * DIRECTORY_ENTRY_SIZE;
        if (anyId || ReadUint32(entry) == id) {
            return ReadUint32(entry + ENTRY_TARGET);
        }
    }
    return 0;
}

bool ReadResourceDataEntry(const ResourceDirectory& directory, uint64_t offset,
                           ResourceDataEntry* entry) {
    if (!IsWithinDirectory(directory, offset, DATA_ENTRY_SIZE)) {
        return false;
    }
    const unsigned char* data = directory.file->bytes.data() + directory.base + offset;
    entry->address = ReadUint32(data);
    entry->length = ReadUint32(data + DATA_ENTRY_LENGTH);
    entry->codePage = ReadUint32(data + DATA_ENTRY_CODE_PAGE);
    return true;
}

ResourceTree ReadResourceTree(const PeFile& file, const std::string& what) {
    TreeReader reader;
    reader.file = &file;
    reader.what = what;
    // The section found begins with the resource directory, so its raw pointer serves as the base
    // and the root table lies at offset 0.
    const PeSection& section = file.sections[FindResourceSection(file, what)];
    reader.directory.file = &file;
    reader.directory.base = section.rawPointer;
    reader.directory.length = section.rawSize;
    ResourceTree tree;
    ResourceItem path;
    ReadDirectory(&reader, 0, 0, &path, &tree);
    return tree;
}

// The pointers lead into the tree itself; adding or removing items, as RemoveResources does, can
// invalidate them.
std::vector<const ResourceItem*> FindResources(const ResourceTree& tree, uint32_t type,
                                               bool anyName, uint32_t id) {
    std::vector<const ResourceItem*> found;
    for (const ResourceItem& item : tree) {
        if (!item.type.named && item.type.id == type &&
            (anyName || (!item.name.named && item.name.id == id))) {
            found.push_back(&item);
        }
    }
    return found;
}

void RemoveResources(ResourceTree* tree, uint32_t type, uint32_t id) {
    tree->erase(std::remove_if(tree->begin(), tree->end(),
                               [&](const ResourceItem& item) {
                                   return !item.type.named && item.type.id == type &&
                                          !item.name.named && item.name.id == id;
                               }),
                tree->end());
}

// Works in two passes: the first groups the sorted items into tables and fixes every offset, the
// second writes the bytes in that same order. sectionAddress must be the address where the section
// will finally lie, as the data entries store addresses built on it. An empty tree gives a lone
// root header of 16 bytes.
std::vector<unsigned char> WriteResourceSection(const ResourceTree& tree, uint32_t sectionAddress) {
    std::vector<const ResourceItem*> items;
    for (const ResourceItem& item : tree) {
        items.push_back(&item);
    }
    // Grouping compares each item only with its predecessor, so equal types and names must be
    // adjacent. Items equal in type, name and language keep their order from the tree.
    std::stable_sort(items.begin(), items.end(), ItemLess);

    // The tables in the order they are written: the root, then every type's table, then
    // every name's table, so each level lies together.
    std::vector<Table> tables;
    size_t root = AddTable(&tables, false);
    std::vector<size_t> nameTables;
    std::vector<size_t> languageTables;
    std::vector<const ResourceItem*> leaves;
    for (size_t i = 0; i < items.size(); ++i) {
        const ResourceItem* item = items[i];
        bool newType = i == 0 || !KeyEqual(items[i - 1]->type, item->type);
        // A new type always starts a new name table, even when the name equals the previous
        // item's: id 1 under two types needs two language tables.
        bool newName = newType || !KeyEqual(items[i - 1]->name, item->name);
        if (newType) {
            nameTables.push_back(AddTable(&tables, false));
            tables[root].keys.push_back(item->type);
            tables[root].targets.push_back(nameTables.back());
        }
        if (newName) {
            languageTables.push_back(AddTable(&tables, true));
            tables[nameTables.back()].keys.push_back(item->name);
            tables[nameTables.back()].targets.push_back(languageTables.back());
        }
        // The reference is taken only after both AddTable calls, since either may move the tables
        // in memory.
        Table& languages = tables[languageTables.back()];
        languages.keys.push_back(ResourceId(item->language));
        languages.targets.push_back(leaves.size());
        leaves.push_back(item);
    }
    // Tables were created depth first. Two types with one name each give root 0, type 1, name 2,
    // type 3, name 4, which is written as 0, 1, 3, 2, 4.
    std::vector<size_t> order = {root};
    order.insert(order.end(), nameTables.begin(), nameTables.end());
    order.insert(order.end(), languageTables.begin(), languageTables.end());

    // Parents point forward to tables not yet written, so all offsets are settled first. A root
    // with two types takes 16 + 2 * 8 = 32 bytes, putting the first type's table at 32.
    size_t offset = 0;
    for (size_t index : order) {
        tables[index].offset = offset;
        offset += TableSize(tables[index]);
    }
    // Names follow the tables, each a count and its units; then the data entries.
    std::vector<unsigned char> names;
    // A name used by several entries, as a type or as a name, is stored once and shared through
    // this map.
    std::map<std::u16string, size_t> nameOffsets;
    for (const Table& table : tables) {
        for (const ResourceKey& key : table.keys) {
            if (key.named && nameOffsets.count(key.name) == 0) {
                nameOffsets[key.name] = offset + names.size();
                names.push_back((unsigned char)key.name.size());
                names.push_back((unsigned char)(key.name.size() >> 8));
                for (char16_t unit : key.name) {
                    names.push_back((unsigned char)unit);
                    names.push_back((unsigned char)(unit >> 8));
                }
            }
        }
    }
    offset += names.size();
    size_t dataEntries = (offset + ENTRY_ALIGNMENT - 1) / ENTRY_ALIGNMENT * ENTRY_ALIGNMENT;
    // With one item whose keys are all ids, three tables of 24 bytes end at 72, its data entry
    // lies there and the data starts at 88.
    size_t dataStart = dataEntries + leaves.size() * DATA_ENTRY_SIZE;

    std::vector<unsigned char> section;
    for (size_t index : order) {
        const Table& table = tables[index];
        unsigned char header[DIRECTORY_HEADER_SIZE] = {};
        size_t namedCount = 0;
        for (const ResourceKey& key : table.keys) {
            // The sort put named keys first, so the two counts are enough to tell a reader where
            // the id entries begin.
            namedCount += key.named ? 1 : 0;
        }
        WriteUint16(header + DIRECTORY_NAMED_COUNT, (uint16_t)namedCount);
        WriteUint16(header + DIRECTORY_ID_COUNT, (uint16_t)(table.keys.size() - namedCount));
        section.insert(section.end(), header, header + sizeof header);
        for (size_t i = 0; i < table.keys.size(); ++i) {
            const ResourceKey& key = table.keys[i];
            unsigned char entry[DIRECTORY_ENTRY_SIZE];
            WriteUint32(entry, key.named ? HIGH_BIT | (uint32_t)nameOffsets[key.name] : key.id);
            uint32_t target = table.leadsToData
                                  ? (uint32_t)(dataEntries + table.targets[i] * DATA_ENTRY_SIZE)
                                  : HIGH_BIT | (uint32_t)tables[table.targets[i]].offset;
            WriteUint32(entry + 4, target);
            section.insert(section.end(), entry, entry + sizeof entry);
        }
    }
    section.insert(section.end(), names.begin(), names.end());
    // Brings the section to exactly dataEntries bytes, the offset already written into the
    // language tables.
    PadTo(&section, ENTRY_ALIGNMENT);
    size_t dataOffset = dataStart;
    std::vector<size_t> dataOffsets;
    for (const ResourceItem* leaf : leaves) {
        // Only the start of each datum is aligned; the stored length stays exact. Five bytes at
        // 112 end at 117, and the next datum starts at 120.
        dataOffset = (dataOffset + DATA_ALIGNMENT - 1) / DATA_ALIGNMENT * DATA_ALIGNMENT;
        dataOffsets.push_back(dataOffset);
        unsigned char entry[DATA_ENTRY_SIZE] = {};
        WriteUint32(entry, sectionAddress + (uint32_t)dataOffset);
        WriteUint32(entry + 4, (uint32_t)leaf->data.size());
        WriteUint32(entry + 8, leaf->codePage);
        section.insert(section.end(), entry, entry + sizeof entry);
        dataOffset += leaf->data.size();
    }
    for (size_t i = 0; i < leaves.size(); ++i) {
        // Fills the gap before each datum with zeros. The offsets ascend and start no lower than
        // the end of the data entries, so this never cuts off bytes already written.
        section.resize(dataOffsets[i], 0);
        section.insert(section.end(), leaves[i]->data.begin(), leaves[i]->data.end());
    }
    return section;
}
