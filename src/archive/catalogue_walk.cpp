// The catalogue walk: every byte of the header and of every member record is verified by
// its checksum before the run goes on, through one buffer. Only the source touches
// the file, so the same walk runs in the stub and on the host.
#include "catalogue_walk.h"

#include "header_parser.h"
#include "little_endian.h"
#include "member_name.h"
#include "sum64.h"

static unsigned char walkBuffer[CHECKSUM_READ_SIZE];

// Adds the body of the record whose first read is in the buffer to a running Sum64, reading
// on as long as the body reaches beyond the bytes at hand.
static WalkCause VerifyRecordChecksum(const ArchiveSource* source, uint32_t bytesRead,
                                      uint32_t bodyLength, uint64_t checksum) {
    const unsigned char* piece = walkBuffer + PREAMBLE_SIZE;
    uint32_t pieceLength = bytesRead - PREAMBLE_SIZE;
    uint32_t remainder = bodyLength;
    uint64_t sum = 0;
    while (pieceLength < remainder) {
        sum += Sum64(piece, pieceLength);
        remainder -= pieceLength;
        uint32_t want = remainder < CHECKSUM_READ_SIZE ? remainder : CHECKSUM_READ_SIZE;
        int succeeded;
        pieceLength = source->read(source->file, walkBuffer, want, &succeeded);
        piece = walkBuffer;
        if (!succeeded) {
            source->recordError();
            return WALK_READ_FAILED;
        }
        if (pieceLength == 0) {
            return WALK_FILE_ENDS_IN_BODY;
        }
    }
    sum += Sum64(piece, remainder);
    return sum == checksum ? WALK_COMPLETE : WALK_CHECKSUM_MISMATCH;
}

static WalkCause LoadRecord(const ArchiveSource* source, CatalogEntry* entry, uint64_t* position) {
    uint64_t recordStart = *position;
    if (!source->seek(source->file, recordStart)) {
        return WALK_SEEK_FAILED;
    }
    int succeeded;
    uint32_t bytesRead = source->read(source->file, walkBuffer, ARCHIVE_READ_SIZE, &succeeded);
    if (bytesRead < PREAMBLE_SIZE) {
        source->recordError();
        return WALK_RECORD_CUT_OFF;
    }
    if (ReadUint32(walkBuffer + 4) != 0) {
        return WALK_RECORD_TOO_LONG;
    }
    uint32_t bodyLength = ReadUint32(walkBuffer);
    uint64_t checksum = ReadUint64(walkBuffer + 8);
    *position = recordStart + PREAMBLE_SIZE + bodyLength;

    uint32_t used = ParseRecordBody(entry, walkBuffer + PREAMBLE_SIZE, bytesRead - PREAMBLE_SIZE);
    if (used == 0) {
        source->recordError();
        return WALK_RECORD_BODY_SHORT;
    }
    if (!source->toUniversalTime(&entry->timeStamp)) {
        source->recordError();
        return WALK_TIME_NOT_CONVERTIBLE;
    }
    // A name that could leave the target folder, that opens a device or that Windows cannot
    // create as it stands makes the archive broken, so nothing is ever written for it rather
    // than the members before it.
    if (!IsSafeMemberName(entry->name, source->codePage)) {
        return WALK_NAME_UNSAFE;
    }
    // Name and data must lie inside the checksummed body: an interrupted pack leaves a
    // record of zeros, whose empty body sums to its zero checksum.
    if (!IsRecordBodyComplete(entry, used, bodyLength)) {
        return WALK_RECORD_INCOMPLETE;
    }
    entry->dataOffset = recordStart + PREAMBLE_SIZE + used;
    return VerifyRecordChecksum(source, bytesRead, bodyLength, checksum);
}

// The walk over the header; the first record's position, or 0 with the cause in the report.
static uint64_t WalkHeader(ArchiveReader* reader, const ArchiveSource* source, WalkReport* report) {
    report->cause = WALK_NO_ARCHIVE;
    if (source->size <= source->archiveStart + PREAMBLE_SIZE) {
        return 0;
    }
    report->cause = WALK_SEEK_FAILED;
    if (!source->seek(source->file, source->archiveStart)) {
        return 0;
    }
    int succeeded;
    uint32_t bytesRead = source->read(source->file, walkBuffer, ARCHIVE_READ_SIZE, &succeeded);
    ArchiveHeader* header = reader->header;
    uint32_t headerSize = ParseHeader(header, walkBuffer, bytesRead);
    report->cause = WALK_HEADER_INVALID;
    if (headerSize == 0) {
        return 0;
    }
    // A negative count cannot size the catalogue, and a count of more records than the
    // bytes behind the header can hold would only ask for memory: the archive is broken.
    uint64_t firstRecord = source->archiveStart + headerSize;
    uint64_t recordBytes = source->size > firstRecord ? source->size - firstRecord : 0;
    report->cause = WALK_ENTRY_COUNT_INVALID;
    if (header->entryCount < 0 ||
        (uint64_t)header->entryCount * SMALLEST_RECORD_SIZE > recordBytes) {
        return 0;
    }
    reader->catalogue = (CatalogEntry*)source->allocate((uint64_t)(uint32_t)header->entryCount *
                                                        sizeof(CatalogEntry));
    report->cause = WALK_NO_MEMORY;
    if (reader->catalogue == 0) {
        return 0;
    }
    report->cause = WALK_COMPLETE;
    return firstRecord;
}

int WalkCatalogueReporting(ArchiveReader* reader, const ArchiveSource* source, WalkReport* report) {
    report->recordIndex = -1;
    report->recordPosition = source->archiveStart;
    uint64_t position = WalkHeader(reader, source, report);
    if (position == 0) {
        return 0;
    }
    int32_t count = reader->header->entryCount;
    CatalogEntry* entry = reader->catalogue;
    for (int32_t i = 0; i < count; ++i, ++entry) {
        report->recordIndex = i;
        report->recordPosition = position;
        report->cause = LoadRecord(source, entry, &position);
        if (report->cause != WALK_COMPLETE) {
            return 0;
        }
    }
    report->archiveEnd = position;
    return 1;
}

int WalkCatalogue(ArchiveReader* reader, const ArchiveSource* source) {
    WalkReport report;
    return WalkCatalogueReporting(reader, source, &report);
}
