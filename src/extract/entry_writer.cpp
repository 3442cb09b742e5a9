// The entry writer: all data passes through the writer's one buffer, so memory use does not
// grow with the member; compressed members go through an intermediate file in the temporary
// folder, which is deleted again whatever happens.
#include <windows.h>
#include <lzexpand.h>

#include "entry_writer.h"

#include "paths.h"
#include "../archive/archive_rules.h"
#include "../archive/archive_seek.h"
#include "../archive/header_parser.h"
#include "../archive/lz_stream.h"
#include "../archive/member_time.h"
#include "../run/error_record.h"
#include "../run/error_state.h"

// The platform's cost per read and write call outweighs the copying of the bytes well beyond
// 32 KiB: a 1 GiB member copies markedly faster through 256 KiB calls.
const DWORD COPY_BUFFER_SIZE = 262144;
// A member's file is created where nothing stands: the run has removed what stood at its
// path, and an object that is there all the same (a link the platform does not report as
// one) is refused instead of written through.
const DWORD MEMBER_DISPOSITION = CREATE_NEW;

// One member is written at a time, on the one thread of the extraction run.
static unsigned char transferBuffer[COPY_BUFFER_SIZE];

// A stamp that Windows' SetFileTime refuses is refused here on every platform alike: Wine
// sets some of them, and the file would then carry a time that Windows never gives it.
int ApplyTimeStamp(const CatalogEntry* entry, HANDLE file) {
    if (!IsSettableTimeStamp(entry->timeStamp)) {
        errorState.errorCode = ERROR_INVALID_PARAMETER;
        return 0;
    }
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

// A transfer that ends early while the platform reports success has met the end of its
// file; the last error would still hold whatever an earlier call left there.
static void RecordShortTransfer() {
    errorState.errorCode = ERROR_HANDLE_EOF;
}

// Writes all bytes, going on after a write that took only part of them: the platform fills a
// nearly full disk that way and names the cause only at the next write.
static int WriteAll(HANDLE output, const unsigned char* bytes, DWORD count) {
    while (count != 0) {
        DWORD bytesWritten = 0;
        if (!WriteFile(output, bytes, count, &bytesWritten, 0)) {
            RecordLastError();
            return 0;
        }
        if (bytesWritten == 0 || bytesWritten > count) {
            RecordShortTransfer();
            return 0;
        }
        bytes += bytesWritten;
        count -= bytesWritten;
    }
    return 1;
}

// Copies the member's data bytes from the archive's current position to the output.
static int CopyData(HANDLE archiveFile, HANDLE output, uint64_t remaining) {
    while (remaining != 0) {
        DWORD chunk = remaining < COPY_BUFFER_SIZE ? (DWORD)remaining : COPY_BUFFER_SIZE;
        remaining -= chunk;
        DWORD bytesRead = 0;
        if (!ReadFile(archiveFile, transferBuffer, chunk, &bytesRead, 0)) {
            RecordLastError();
            return 0;
        }
        if (bytesRead != chunk) {
            RecordShortTransfer();
            return 0;
        }
        if (!WriteAll(output, transferBuffer, bytesRead)) {
            return 0;
        }
    }
    return 1;
}

static int WriteDirectoryEntry(const CatalogEntry* entry, const char* path) {
    char directory[PATH_BUFFER_SIZE];
    if (!JoinPath(directory, path, PATH_SEPARATOR, NO_TEXT)) {
        errorState.errorCode = ERROR_FILENAME_EXCED_RANGE;
        return 0;
    }
    if (!CreateParentDirectories(directory)) {
        return 0;
    }
    return ApplyAttributes(entry, path);
}

// The stream must carry the standard header stating the record's size before the library
// sees it: the library would write a stream without one raw, as if it were the member.
static int CheckStreamHeader(const CatalogEntry* entry, HANDLE intermediateFile) {
    unsigned char header[SZDD_HEADER_SIZE];
    DWORD count = 0;
    if (SetFilePointer(intermediateFile, 0, 0, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(intermediateFile, header, SZDD_HEADER_SIZE, &count, 0)) {
        RecordLastError();
        return 0;
    }
    errorState.errorCode = LzFaultCode(CheckLzHeader(header, count, entry->expandedSize));
    return errorState.errorCode == 0;
}

// Expands through the LZ library into the writer's buffer and writes whole buffers, where the
// library's own copy loop writes about a thousand bytes a call. 0 when the stream expanded to
// exactly the record's size; else the library's negative code, a failed write as its write
// error, or the code of a stream that expands to fewer or more bytes (cut, or with bytes
// behind its data, which the library expands as well). Bytes beyond the size are not written.
static LONG ExpandData(INT source, HANDLE destination, uint32_t expandedSize) {
    uint64_t total = 0;
    for (;;) {
        INT count = LZRead(source, (LPSTR)transferBuffer, (INT)COPY_BUFFER_SIZE);
        if (count < 0) {
            return count;
        }
        total += (uint32_t)count;
        if (count == 0 || total > expandedSize) {
            return LzFaultCode(CheckLzLength(total, expandedSize));
        }
        if (!WriteAll(destination, transferBuffer, (DWORD)count)) {
            return LZERROR_WRITE;
        }
    }
}

int ExpandEntry(const CatalogEntry* entry, HANDLE intermediateFile, const char* path) {
    HANDLE destination = INVALID_HANDLE_VALUE;
    if (CheckStreamHeader(entry, intermediateFile)) {
        destination = CreateFileA(path, GENERIC_WRITE, 0, 0, MEMBER_DISPOSITION, 0, 0);
        if (destination == INVALID_HANDLE_VALUE) {
            RecordLastError();
        }
    }
    // Without a destination the intermediate file is closed at once, unread.
    if (destination == INVALID_HANDLE_VALUE) {
        CloseHandle(intermediateFile);
        return 0;
    }
    INT source = LZInit((INT)(INT_PTR)intermediateFile);
    // A stream the library refuses fails here with the library's code; handed on to the
    // expansion it could come out as an empty file reported as written.
    LONG fault = source < 0 ? source : ExpandData(source, destination, entry->expandedSize);
    errorState.errorCode = (int32_t)fault;
    int result = fault == 0 && ApplyTimeStamp(entry, destination);
    // A handle the library refused is not its own to close.
    if (source < 0) {
        CloseHandle(intermediateFile);
    } else {
        LZClose(source);
    }
    CloseHandle(destination);
    // A member expanded wrongly must not be left looking whole.
    if (fault != 0) {
        DeleteFileA(path);
    }
    return result && ApplyAttributes(entry, path);
}

// A call of its own: merged into the run's loop, it would take more code than the call.
__attribute__((noinline)) int WriteEntry(const CatalogEntry* entry, HANDLE archiveFile,
                                         const char* path) {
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
    char intermediate[PATH_BUFFER_SIZE];
    if (compressed && !CreateTempFile(TEMP_NAME_STEM, intermediate)) {
        RecordLastError();
        return 0;
    }
    // The intermediate file was reserved empty and is opened again; a member's own output is
    // new, since the run has made room for it.
    const char* outputPath = compressed ? intermediate : path;
    DWORD disposition = compressed ? CREATE_ALWAYS : MEMBER_DISPOSITION;
    int result = 0;
    HANDLE output = CreateFileA(outputPath, GENERIC_READ | GENERIC_WRITE, 0, 0, disposition, 0, 0);
    if (output == INVALID_HANDLE_VALUE) {
        RecordLastError();
    } else if (!SeekArchiveAndRecord(archiveFile, entry->dataOffset) ||
               !CopyData(archiveFile, output, MemberDataSize(entry))) {
        // A member cut short must not be left looking whole.
        CloseHandle(output);
        if (!compressed) {
            DeleteFileA(path);
        }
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
