// The entry writer: all data passes through one 32 KiB buffer of the call, so memory use
// does not grow with the member; compressed members go through an intermediate file in the
// temporary folder, which is deleted again whatever happens.
#include <windows.h>
#include <lzexpand.h>

#include "entry_writer.h"

#include "paths.h"
#include "../archive/archive_seek.h"
#include "../archive/header_parser.h"
#include "../archive/member_time.h"
#include "../run/error_record.h"
#include "../run/error_state.h"

const DWORD COPY_BUFFER_SIZE = 32768;

// The number of data bytes in the archive: packedSize for a compressed member, else the sum
// of the two size words, which can need 33 bits.
static uint64_t DataByteCount(const CatalogEntry* entry) {
    if (entry->flags & ENTRY_COMPRESSED) {
        return entry->packedSize;
    }
    return (uint64_t)entry->packedSize + entry->expandedSize;
}

int ApplyTimeStamp(const CatalogEntry* entry, HANDLE file) {
    FILETIME stamp = ToFileTime(entry->timeStamp);
    if (!SetFileTime(file, &stamp, &stamp, &stamp)) {
        RecordLastError();
        return 0;
    }
    return 1;
}

int ApplyAttributes(const CatalogEntry* entry, const char* path) {
    if (!SetFileAttributesA(path, AttributesFromFlags(entry->flags))) {
        RecordLastError();
        return 0;
    }
    return 1;
}

// Copies the member's data bytes from the archive's current position to the output.
static int CopyData(HANDLE archiveFile, HANDLE output, uint64_t remaining) {
    unsigned char buffer[COPY_BUFFER_SIZE];
    while (remaining != 0) {
        DWORD chunk = remaining < COPY_BUFFER_SIZE ? (DWORD)remaining : COPY_BUFFER_SIZE;
        remaining -= chunk;
        DWORD bytesRead = 0;
        if (!ReadFile(archiveFile, buffer, chunk, &bytesRead, 0) || bytesRead != chunk) {
            RecordLastError();
            return 0;
        }
        DWORD bytesWritten = 0;
        if (!WriteFile(output, buffer, bytesRead, &bytesWritten, 0) || bytesWritten != bytesRead) {
            RecordLastError();
            return 0;
        }
    }
    return 1;
}

static int WriteDirectoryEntry(const CatalogEntry* entry, const char* path) {
    char directory[PATH_BUFFER_SIZE];
    int length = lstrlenA(path);
    if (length + 2 > (int)PATH_BUFFER_SIZE) {
        errorState.errorCode = ERROR_FILENAME_EXCED_RANGE;
        return 0;
    }
    lstrcpyA(directory, path);
    directory[length] = '\\';
    directory[length + 1] = 0;
    if (!CreateParentDirectories(directory)) {
        return 0;
    }
    return ApplyAttributes(entry, path);
}

int ExpandEntry(const CatalogEntry* entry, HANDLE intermediateFile, const char* path) {
    HANDLE destination = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    if (destination == INVALID_HANDLE_VALUE) {
        RecordLastError();
        CloseHandle(intermediateFile);
        return 0;
    }
    INT source = LZInit((INT)(INT_PTR)intermediateFile);
    INT target = LZInit((INT)(INT_PTR)destination);
    // A stream the library refuses (an unknown method, say) fails here with the library's
    // code; handed on to the copy it could come out as an empty file reported as written.
    LONG copied = source < 0 ? source : target < 0 ? target : LZCopy(source, target);
    errorState.errorCode = (int32_t)copied;
    int result = copied >= 0;
    if (result) {
        if (ApplyTimeStamp(entry, destination)) {
            errorState.errorCode = 0;
        } else {
            result = 0;
        }
    }
    // A handle the library refused is not its own to close.
    if (source < 0) {
        CloseHandle(intermediateFile);
    } else {
        LZClose(source);
    }
    if (target < 0) {
        CloseHandle(destination);
    } else {
        LZClose(target);
    }
    if (result && !ApplyAttributes(entry, path)) {
        return 0;
    }
    return result;
}

int WriteEntry(const CatalogEntry* entry, HANDLE archiveFile, const char* path) {
    lstrcpynA(errorState.errorName, path, PATH_BUFFER_SIZE);
    if (lstrlenA(path) >= (int)PATH_BUFFER_SIZE) {
        errorState.errorCode = ERROR_FILENAME_EXCED_RANGE;
        return 0;
    }
    if (entry->flags & ENTRY_DIRECTORY) {
        return WriteDirectoryEntry(entry, path);
    }
    if (!CreateParentDirectories(path)) {
        return 0;
    }
    int compressed = (entry->flags & ENTRY_COMPRESSED) != 0;
    char intermediate[PATH_BUFFER_SIZE] = {0};
    if (compressed && !CreateTempFile(TEMP_NAME_STEM, intermediate)) {
        RecordLastError();
        return 0;
    }
    const char* outputPath = compressed ? intermediate : path;
    int result = 0;
    HANDLE output =
        CreateFileA(outputPath, GENERIC_READ | GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    if (output == INVALID_HANDLE_VALUE) {
        RecordLastError();
    } else if (!SeekArchiveAndRecord(archiveFile, entry->dataOffset)) {
        CloseHandle(output);
    } else if (!CopyData(archiveFile, output, DataByteCount(entry))) {
        CloseHandle(output);
    } else if (compressed) {
        result = ExpandEntry(entry, output, path);
    } else {
        int stamped = ApplyTimeStamp(entry, output);
        CloseHandle(output);
        result = stamped && ApplyAttributes(entry, path);
    }
    if (compressed) {
        DeleteFileA(intermediate);
    }
    return result;
}
