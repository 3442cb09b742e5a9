// The writing pass of extract: every record read once more, from its preamble to its end,
// its body summed as the bytes go by and the member's data handed on in that same read, so
// that the bytes written are the bytes that were summed. A record that is no longer the one
// the check passed fails before its member is put in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "packed_archive.h"

// Where the writing pass stands: the record it reads next and that record's position.
struct RecordCursor {
    int32_t index;
    uint64_t position;
};

// The cursor at the archive's first record, found by the header size rule as the stub finds it.
RecordCursor StartRecordCursor(const PackedArchive& archive);
// Reads the cursor's record whole and moves the cursor on; the member's data bytes go to
// output (null: they are only summed). Throws a PackFailure naming the archive and the member
// (shown) when the record's fields differ from the catalogue's or its checksum does not match
// the bytes read now; output then holds bytes that must not be used.
void CopyCheckedRecord(const PackedArchive& archive, RecordCursor* cursor, FILE* output,
                       const std::string& shown);
