// One member record: its preamble (body length and checksum), the fixed fields, the name,
// the data (stored, or SZDD-compressed when that is smaller) and the padding to 8 bytes.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_handle.h"
#include "member_list.h"
#include "lz/szdd_encoder.h"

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

// The preparation of one member's data in pieces: the parse chunks of a member to compress,
// or the check of a stream taken as it is. The preparing threads do the pieces in any order,
// the writing thread finishes them in order, and the data is ready after the last.
struct MemberPreparation {
    size_t pieces = 0;
    bool compressing = false;
    // Set once the data is decided before the last piece (a stream taken as it is, or a
    // compressed form that reached the member's size), so that the other pieces do nothing.
    std::atomic<bool> settled{false};
    bool taken = false;
    bool abandoned = false;
    std::vector<SzddChunk> chunks;
    FileHandle scratch;
    SzddStream stream;
    RecordData data;
};

// The pieces that preparing the member's data takes on the preparing threads; none for data
// that the writing thread copies as it is (PrepareRecordData without compression).
size_t CountPreparingPieces(const PackMember& member, bool compress, bool precompressed);
// Sets up the preparation of a member that has pieces.
void StartPreparation(const PackMember& member, bool compress, bool precompressed,
                      MemberPreparation* work);
// Prepares one piece. Safe to call for different pieces of any members at once.
void PreparePiece(const PackMember& member, bool precompressed, MemberPreparation* work,
                  size_t piece);
// Finishes the pieces in order on one thread; true after the last, when work->data holds the
// member's data as PrepareRecordData would have given it.
bool FinishPiece(const PackMember& member, MemberPreparation* work, size_t piece);

// Appends the member's record with the prepared data at the output's end, streaming the data
// in bounded pieces. outputName names the output in messages.
void WriteMemberRecord(FILE* output, const std::string& outputName, const PackMember& member,
                       const RecordData& data);
