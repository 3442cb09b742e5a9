// The catalogue loader: the archive file opened and read through the platform's file calls,
// for the catalogue walk to verify and to fill the catalogue.
#include <windows.h>

#include "catalogue_loader.h"

#include "archive_seek.h"
#include "block_memory.h"
#include "catalogue_walk.h"
#include "member_time.h"
#include "../run/error_record.h"
#include "../run/error_state.h"
#include "../run/process_state.h"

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

static uint32_t ReadArchive(void* file, unsigned char* bytes, uint32_t count, int* succeeded) {
    // ReadFile sets the count to 0 before anything else, so a failed read reports none.
    DWORD bytesRead;
    *succeeded = ReadFile(file, bytes, count, &bytesRead, 0);
    return bytesRead;
}

static int LocalToUniversalTime(uint64_t* timeStamp) {
    FILETIME local = ToFileTime(*timeStamp);
    FILETIME universal;
    BOOL converted = LocalFileTimeToFileTime(&local, &universal);
    if (converted) {
        *timeStamp = FromFileTime(&universal);
    }
    return converted;
}

// The heap takes 32-bit sizes, so a catalogue of 4 GiB or more is out of memory at once.
static void* AllocateCatalogue(uint64_t size) {
    if (size > 0xFFFFFFFFu) {
        errorState.errorCode = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    void* block = AllocateZeroed((uint32_t)size);
    if (block == 0) {
        RecordLastError();
    }
    return block;
}

int LoadCatalogueFromFile(ArchiveReader* reader, const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    reader->archiveHandle = file;
    if (file == INVALID_HANDLE_VALUE) {
        RecordLastError();
        return 0;
    }
    // The whole 64-bit size counts, so an archive in a file of 4 GiB or more is found too.
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    ArchiveSource source = {file,
                            ((uint64_t)high << 32) | low,
                            archiveOffset,
                            GetACP(),
                            SeekArchiveAndRecord,
                            ReadArchive,
                            LocalToUniversalTime,
                            AllocateCatalogue,
                            RecordLastError};
    return WalkCatalogue(reader, &source);
}

int LoadCatalogue(ArchiveReader* reader) {
    // A path that cannot be had stays empty, and the open fails.
    char path[PATH_BUFFER_SIZE];
    path[0] = 0;
    GetModuleFileNameA(moduleInstance, path, PATH_BUFFER_SIZE);
    return LoadCatalogueFromFile(reader, path);
}
