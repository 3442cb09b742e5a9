// The in-memory form of a loaded archive: the parsed header, one catalogue entry per
// member record, and the reader that owns them together with the open archive file.
#pragma once

#include <stdint.h>

#include "archive_layout.h"

// One of the header's three texts: its length in the archive and a zero-terminated copy.
// The copy is absent (null, length 0) only when no memory for it could be had.
struct HeaderText {
    uint16_t length;
    char* text;
};

struct ArchiveHeader {
    uint32_t leadWord;
    char password[PASSWORD_FIELD_SIZE];
    int32_t entryCount;
    int32_t infoIndex[INFO_SLOT_COUNT];
    uint16_t language;
    int32_t installerIndex;
    HeaderText parameters;
    HeaderText productLine;
    HeaderText versionLine;
};

struct CatalogEntry {
    uint64_t dataOffset;
    char name[PATH_BUFFER_SIZE];
    uint32_t flags;
    // A FILETIME value: the stored local time until the loader turns it into UTC.
    uint64_t timeStamp;
    uint32_t packedSize;
    uint32_t expandedSize;
};

struct ArchiveReader {
    ArchiveHeader* header;
    CatalogEntry* catalogue;
    void* archiveHandle;
    char* infoText;
    char* listText;
};

// A zero-filled header with every index set to "none"; null when out of memory.
ArchiveHeader* CreateArchiveHeader();
// Frees the header and the texts it holds; null does nothing.
void FreeArchiveHeader(ArchiveHeader* header);
