// The platform-free walk over an archive: the header and every member record verified by
// its checksum, through one buffer, and the catalogue filled on the way.
#pragma once

#include "archive_records.h"
#include "archive_source.h"

// A record is read ARCHIVE_READ_SIZE bytes at first; a body beyond them is summed in reads of
// CHECKSUM_READ_SIZE, which take a large member's bytes in an eighth of the calls.
const uint32_t CHECKSUM_READ_SIZE = 8 * ARCHIVE_READ_SIZE;

// Where and why a walk stopped, for host tools that name the first bad record; the stub
// needs only the verdict.
enum WalkCause {
    WALK_COMPLETE,
    WALK_NO_ARCHIVE,
    WALK_SEEK_FAILED,
    WALK_HEADER_INVALID,
    WALK_ENTRY_COUNT_INVALID,
    WALK_NO_MEMORY,
    WALK_RECORD_CUT_OFF,
    WALK_RECORD_TOO_LONG,
    WALK_RECORD_BODY_SHORT,
    WALK_TIME_NOT_CONVERTIBLE,
    // The name is refused; FindMemberNameFault tells why.
    WALK_NAME_UNSAFE,
    WALK_RECORD_INCOMPLETE,
    WALK_READ_FAILED,
    WALK_FILE_ENDS_IN_BODY,
    WALK_CHECKSUM_MISMATCH
};

struct WalkReport {
    WalkCause cause;
    // The record the walk stopped at, and its file position; -1 for the header.
    int32_t recordIndex;
    uint64_t recordPosition;
    // The file position behind the last record of a whole archive: where the archive ends.
    uint64_t archiveEnd;
};

// Verifies the archive in the source and fills the reader's header and catalogue; 1 when
// every record is whole and safe, 0 when the archive is broken or a call of the source
// failed (its code then in ErrorState).
int WalkCatalogue(ArchiveReader* reader, const ArchiveSource* source);
// The same walk, telling in the report where and why it stopped.
int WalkCatalogueReporting(ArchiveReader* reader, const ArchiveSource* source, WalkReport* report);
