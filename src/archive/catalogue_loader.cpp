// The catalogue loader: every byte of the header and of every member record is verified by
// its checksum before the run goes on, through one 32 KiB buffer.
#include <windows.h>

#include "catalogue_loader.h"

#include "archive_seek.h"
#include "block_memory.h"
#include "header_parser.h"
#include "little_endian.h"
#include "member_name.h"
#include "member_time.h"
#include "sum64.h"
#include "../run/error_record.h"
#include "../run/error_state.h"
#include "../run/process_state.h"

static unsigned char loaderBuffer[ARCHIVE_READ_SIZE];

ArchiveReader* CreateArchiveReader() {
    ArchiveReader* reader = (ArchiveReader*)AllocateZeroed(sizeof(ArchiveReader));
    if (reader == 0) {
        return 0;
    }
    reader->archiveHandle = INVALID_HANDLE_VALUE;
    reader->header = CreateArchiveHeader();
    if (reader->header == 0) {
        FreeBlock(reader);
        return 0;
    }
    return reader;
}

void FreeArchiveReader(ArchiveReader* reader) {
    if (reader == 0) {
        return;
    }
    if (reader->archiveHandle != INVALID_HANDLE_VALUE && reader->archiveHandle != 0) {
        CloseHandle(reader->archiveHandle);
    }
    FreeBlock(reader->catalogue);
    FreeArchiveHeader(reader->header);
    FreeBlock(reader);
}

static DWORD ReadArchive(HANDLE file, DWORD count, BOOL* succeeded) {
    DWORD bytesRead = 0;
    *succeeded = ReadFile(file, loaderBuffer, count, &bytesRead, 0);
    return bytesRead;
}

static uint64_t FileSize64(HANDLE file) {
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    return ((uint64_t)high << 32) | low;
}

// Adds the body of the record whose first read is in the buffer to a running Sum64, reading
// on as long as the body reaches beyond the bytes at hand.
static int VerifyRecordChecksum(HANDLE file, DWORD bytesRead, uint32_t bodyLength,
                                uint64_t checksum) {
    const unsigned char* piece = loaderBuffer + PREAMBLE_SIZE;
    uint32_t pieceLength = bytesRead - PREAMBLE_SIZE;
    uint32_t remainder = bodyLength;
    uint64_t sum = 0;
    while (pieceLength < remainder) {
        sum += Sum64(piece, pieceLength);
        remainder -= pieceLength;
        DWORD want = remainder < ARCHIVE_READ_SIZE ? remainder : ARCHIVE_READ_SIZE;
        BOOL succeeded;
        pieceLength = ReadArchive(file, want, &succeeded);
        piece = loaderBuffer;
        if (!succeeded) {
            RecordLastError();
            return 0;
        }
        if (pieceLength == 0) {
            return 0;
        }
    }
    sum += Sum64(piece, remainder);
    return sum == checksum;
}

static int LoadRecord(HANDLE file, CatalogEntry* entry, uint64_t* position) {
    uint64_t recordStart = *position;
    if (!SeekArchiveAndRecord(file, recordStart)) {
        return 0;
    }
    BOOL succeeded;
    DWORD bytesRead = ReadArchive(file, ARCHIVE_READ_SIZE, &succeeded);
    if (bytesRead < PREAMBLE_SIZE) {
        RecordLastError();
        return 0;
    }
    if (ReadUint32(loaderBuffer + 4) != 0) {
        return 0;
    }
    uint32_t bodyLength = ReadUint32(loaderBuffer);
    uint64_t checksum = ReadUint64(loaderBuffer + 8);
    *position = recordStart + PREAMBLE_SIZE + bodyLength;

    uint32_t used = ParseRecordBody(entry, loaderBuffer + PREAMBLE_SIZE, bytesRead - PREAMBLE_SIZE);
    if (used == 0) {
        RecordLastError();
        return 0;
    }
    FILETIME local = ToFileTime(entry->timeStamp);
    FILETIME universal;
    if (!LocalFileTimeToFileTime(&local, &universal)) {
        RecordLastError();
        return 0;
    }
    entry->timeStamp = FromFileTime(&universal);
    // A name that could leave the target folder or that opens a device makes the archive
    // broken, so nothing is ever written for it.
    if (!IsSafeMemberName(entry->name, GetACP())) {
        return 0;
    }
    // Name and data must lie inside the checksummed body: an interrupted pack leaves a
    // record of zeros, whose empty body sums to its zero checksum.
    if (!IsRecordBodyComplete(entry, used, bodyLength)) {
        return 0;
    }
    entry->dataOffset = recordStart + PREAMBLE_SIZE + used;
    return VerifyRecordChecksum(file, bytesRead, bodyLength, checksum);
}

int LoadCatalogueFromFile(ArchiveReader* reader, const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    reader->archiveHandle = file;
    if (file == INVALID_HANDLE_VALUE) {
        RecordLastError();
        return 0;
    }
    // The whole 64-bit size counts, so an archive in a file of 4 GiB or more is found too.
    uint64_t fileSize = FileSize64(file);
    if (fileSize <= (uint64_t)archiveOffset + PREAMBLE_SIZE) {
        return 0;
    }
    if (!SeekArchiveAndRecord(file, archiveOffset)) {
        return 0;
    }
    BOOL succeeded;
    DWORD bytesRead = ReadArchive(file, ARCHIVE_READ_SIZE, &succeeded);
    ArchiveHeader* header = reader->header;
    uint32_t headerSize = ParseHeader(header, loaderBuffer, bytesRead);
    if (headerSize == 0) {
        return 0;
    }
    // A negative count cannot size the catalogue, and a count of more records than the
    // bytes behind the header can hold would only ask for memory: the archive is broken.
    uint64_t firstRecord = (uint64_t)archiveOffset + headerSize;
    uint64_t recordBytes = fileSize > firstRecord ? fileSize - firstRecord : 0;
    if (header->entryCount < 0 ||
        (uint64_t)header->entryCount > recordBytes / SMALLEST_RECORD_SIZE) {
        return 0;
    }
    uint64_t catalogueSize = (uint64_t)(uint32_t)header->entryCount * sizeof(CatalogEntry);
    if (catalogueSize > 0xFFFFFFFFu) {
        errorState.errorCode = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    reader->catalogue = (CatalogEntry*)AllocateZeroed((uint32_t)catalogueSize);
    if (reader->catalogue == 0) {
        RecordLastError();
        return 0;
    }
    uint64_t position = firstRecord;
    for (int32_t i = 0; i < header->entryCount; ++i) {
        if (!LoadRecord(file, &reader->catalogue[i], &position)) {
            return 0;
        }
    }
    return 1;
}

int LoadCatalogue(ArchiveReader* reader) {
    char path[PATH_BUFFER_SIZE] = {0};
    GetModuleFileNameA(moduleInstance, path, PATH_BUFFER_SIZE);
    return LoadCatalogueFromFile(reader, path);
}
