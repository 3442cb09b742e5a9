// One member record: its preamble (body length and checksum), the fixed fields, the name,
// the data (stored, or SZDD-compressed when that is smaller) and the padding to 8 bytes.
#pragma once

#include <cstdio>
#include <string>

#include "base/file_handle.h"
#include "member_list.h"

// The data a record carries, already opened, and the words that describe it.
struct RecordData {
    FileHandle file;
    uint64_t length = 0;
    uint32_t packedSize = 0;
    uint32_t expandedSize = 0;
    uint32_t extraFlags = 0;
};

// Opens the member's data. With compress, a file member below 4 GiB is compressed into a
// scratch file and taken so when its compressed form is smaller than the file. With
// precompressed, a file that already is an SZDD stream is taken as a compressed member as
// it is, once it has been found to expand whole. An information text is stored as converted. Throws
// a PackFailure when the file changed its size since the walk. Safe to call for several members at
// once on different threads.
RecordData PrepareRecordData(const PackMember& member, bool compress, bool precompressed);

// Appends the member's record with the prepared data at the output's end, streaming the data
// in bounded pieces. outputName names the output in messages.
void WriteMemberRecord(FILE* output, const std::string& outputName, const PackMember& member,
                       const RecordData& data);
