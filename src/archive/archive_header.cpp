// Making and freeing the parsed archive header with its texts.
#include "archive_records.h"

#include "block_memory.h"

// Creates an ArchiveHeader from zeroed memory and releases it together with the three texts it
// owns.
ArchiveHeader* CreateArchiveHeader() {
    ArchiveHeader* header = (ArchiveHeader*)AllocateZeroed(sizeof(ArchiveHeader));
    if (header == 0) {
        return 0;
    }
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        header->infoIndex[slot] = NO_INDEX;
    }
    // Index 0 names the first member, so zeroed memory alone would already choose an installer.
    header->installerIndex = NO_INDEX;
    return header;
}

void FreeArchiveHeader(ArchiveHeader* header) {
    if (header == 0) {
        return;
    }
    FreeBlock(header->parameters.text);
    FreeBlock(header->productLine.text);
    FreeBlock(header->versionLine.text);
    FreeBlock(header);
}
