// The platform-free walk over an archive: the header and every member record verified by
// its checksum, through one 32 KiB buffer, and the catalogue filled on the way.
#pragma once

#include "archive_records.h"
#include "archive_source.h"

// Verifies the archive in the source and fills the reader's header and catalogue; 1 when
// every record is whole and safe, 0 when the archive is broken or a call of the source
// failed (its code then in ErrorState).
int WalkCatalogue(ArchiveReader* reader, const ArchiveSource* source);
