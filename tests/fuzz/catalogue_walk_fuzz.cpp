// Fuzz target: the catalogue walk, with its record reads and checksum loop, through the
// file-loading seam over a byte run. The first input byte is the "stub" in front of the
// archive: its low four bits pick the code page for names, the next three can make one
// seek or read of the source fail, and its top bit has every checksum resealed first, so
// that mutations get past the checksums to the fields behind them. The walk must agree
// with a reading of the whole run at once, record by record, and fail when a call failed.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive/block_memory.h"
#include "archive/catalogue_walk.h"
#include "archive/header_parser.h"
#include "archive/little_endian.h"
#include "archive/member_name.h"
#include "archive/memory_source.h"
#include "archive/sum64.h"
#include "code_pages.h"
#include "run/error_state.h"

const uint64_t ARCHIVE_START = 1;
const unsigned char RESEAL_BIT = 0x80;
const unsigned char FAULT_BITS = 0x70;
const unsigned FAULT_SHIFT = 4;
const unsigned char CODE_PAGE_BITS = 0x0F;
const int32_t FAULT_CODE = 1117;

// The memory source with one of its calls made to fail: the failingCall-th seek or read
// (counted together from 1; 0 for none).
struct FaultySource {
    ArchiveSource memorySource;
    uint32_t calls;
    uint32_t failingCall;
    bool failed;
};

static FaultySource faulty;

static bool FailThisCall() {
    faulty.calls += 1;
    if (faulty.calls == faulty.failingCall) {
        faulty.failed = true;
        errno = FAULT_CODE;
        return true;
    }
    return false;
}

static int SeekOrFail(void* file, uint64_t position) {
    if (FailThisCall()) {
        errorState.errorCode = FAULT_CODE;
        return 0;
    }
    return faulty.memorySource.seek(file, position);
}

static uint32_t ReadOrFail(void* file, unsigned char* bytes, uint32_t count, int* succeeded) {
    if (FailThisCall()) {
        *succeeded = 0;
        return 0;
    }
    return faulty.memorySource.read(file, bytes, count, succeeded);
}

static void Require(bool condition) {
    if (!condition) {
        abort();
    }
}

// The header size that the walk finds for the run, or 0 for an invalid header.
static uint32_t FirstReadHeaderSize(const std::vector<unsigned char>& run, ArchiveHeader* header) {
    uint64_t left = run.size() - ARCHIVE_START;
    uint32_t firstRead = left < ARCHIVE_READ_SIZE ? (uint32_t)left : ARCHIVE_READ_SIZE;
    return ParseHeader(header, run.data() + ARCHIVE_START, firstRead);
}

// Rewrites the header's checksum and those of the records as far as their chain stays in
// the run, each over the body its length word names.
static void Reseal(std::vector<unsigned char>& run) {
    if (run.size() < ARCHIVE_START + PREAMBLE_SIZE) {
        return;
    }
    unsigned char* archive = run.data() + ARCHIVE_START;
    uint64_t left = run.size() - ARCHIVE_START;
    uint32_t headerBody = ReadUint32(archive + HEADER_OFFSET_BODY_LENGTH);
    uint64_t firstRead = left < ARCHIVE_READ_SIZE ? left : ARCHIVE_READ_SIZE;
    if (headerBody <= firstRead - PREAMBLE_SIZE) {
        WriteUint64(archive + HEADER_OFFSET_CHECKSUM, Sum64(archive + PREAMBLE_SIZE, headerBody));
    }
    ArchiveHeader* header = CreateArchiveHeader();
    uint64_t position = ARCHIVE_START + FirstReadHeaderSize(run, header);
    int32_t count = header->entryCount;
    bool parsed = position > ARCHIVE_START;
    FreeArchiveHeader(header);
    for (int32_t i = 0; parsed && i < count; ++i) {
        if (position + PREAMBLE_SIZE > run.size()) {
            return;
        }
        uint32_t bodyLength = ReadUint32(run.data() + position);
        if (position + PREAMBLE_SIZE + bodyLength > run.size()) {
            return;
        }
        WriteUint64(run.data() + position + 8,
                    Sum64(run.data() + position + PREAMBLE_SIZE, bodyLength));
        position += PREAMBLE_SIZE + bodyLength;
    }
}

// The archive read in one piece: 1 when every record is whole, safe and sums to its
// checksum, with the entries it holds.
static bool ReadWholeRun(const std::vector<unsigned char>& run, uint32_t codePage,
                         std::vector<CatalogEntry>* entries) {
    if (run.size() <= ARCHIVE_START + PREAMBLE_SIZE) {
        return false;
    }
    ArchiveHeader* header = CreateArchiveHeader();
    uint32_t headerSize = FirstReadHeaderSize(run, header);
    int32_t count = header->entryCount;
    FreeArchiveHeader(header);
    if (headerSize == 0) {
        return false;
    }
    uint64_t position = ARCHIVE_START + headerSize;
    uint64_t recordBytes = run.size() > position ? run.size() - position : 0;
    if (count < 0 || (uint64_t)count > recordBytes / SMALLEST_RECORD_SIZE) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (position + PREAMBLE_SIZE > run.size()) {
            return false;
        }
        const unsigned char* record = run.data() + position;
        if (ReadUint32(record + 4) != 0) {
            return false;
        }
        uint32_t bodyLength = ReadUint32(record);
        uint64_t inRun = run.size() - position - PREAMBLE_SIZE;
        uint64_t readable = ARCHIVE_READ_SIZE - PREAMBLE_SIZE;
        CatalogEntry entry = {};
        uint32_t used = ParseRecordBody(&entry, record + PREAMBLE_SIZE,
                                        (uint32_t)(inRun < readable ? inRun : readable));
        if (used == 0 || !IsSafeMemberName(entry.name, codePage) ||
            !IsRecordBodyComplete(&entry, used, bodyLength) || bodyLength > inRun ||
            Sum64(record + PREAMBLE_SIZE, bodyLength) != ReadUint64(record + 8)) {
            return false;
        }
        entry.dataOffset = position + PREAMBLE_SIZE + used;
        // The data the entry writer will copy lies inside the checksummed body.
        Require(entry.dataOffset + MemberDataSize(&entry) <= position + PREAMBLE_SIZE + bodyLength);
        entries->push_back(entry);
        position += PREAMBLE_SIZE + bodyLength;
    }
    return true;
}

static bool SameEntry(const CatalogEntry& a, const CatalogEntry& b) {
    return a.dataOffset == b.dataOffset && strcmp(a.name, b.name) == 0 && a.flags == b.flags &&
           a.timeStamp == b.timeStamp && a.packedSize == b.packedSize &&
           a.expandedSize == b.expandedSize;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < ARCHIVE_START) {
        return 0;
    }
    std::vector<unsigned char> run(data, data + size);
    if (run[0] & RESEAL_BIT) {
        Reseal(run);
    }
    uint32_t codePage = PickCodePage(run[0] & CODE_PAGE_BITS);

    ArchiveReader* reader = (ArchiveReader*)AllocateZeroed(sizeof(ArchiveReader));
    reader->header = CreateArchiveHeader();
    ArchiveSource source;
    MemoryFile memory;
    OpenMemorySource(&source, &memory, run.data(), run.size(), ARCHIVE_START, codePage);
    faulty.memorySource = source;
    faulty.calls = 0;
    faulty.failingCall = (run[0] & FAULT_BITS) >> FAULT_SHIFT;
    faulty.failed = false;
    source.seek = SeekOrFail;
    source.read = ReadOrFail;
    int walked = WalkCatalogue(reader, &source);

    std::vector<CatalogEntry> entries;
    bool whole = !faulty.failed && ReadWholeRun(run, codePage, &entries);
    Require(walked == (whole ? 1 : 0));
    if (whole) {
        Require(entries.size() == (size_t)reader->header->entryCount);
        for (size_t i = 0; i < entries.size(); ++i) {
            Require(SameEntry(entries[i], reader->catalogue[i]));
        }
    }
    FreeBlock(reader->catalogue);
    FreeArchiveHeader(reader->header);
    FreeBlock(reader);
    return 0;
}
