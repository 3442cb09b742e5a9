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

// A record's body on its way to the output's end: it streams through a buffer whose flushed
// pieces are multiples of 8 bytes, so that their Sum64 values add up to the body's checksum.
// With keepingHead, the first piece, which holds the fixed fields, is also kept, to be written
// again at the end with the packed size that only the end decides.
struct RecordBody {
    FILE* output = nullptr;
    const std::string* outputName = nullptr;
    int64_t recordStart = 0;
    std::vector<unsigned char> buffer;
    size_t filled = 0;
    uint64_t length = 0;
    uint64_t checksum = 0;
    bool keepingHead = false;
    std::vector<unsigned char> head;
};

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
    SzddStream stream;
    // The compressed member's record, written as its stream is made; written is set once it
    // is complete in the output.
    RecordBody body;
    bool written = false;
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
// Finishes the pieces in order on one thread. A member being compressed has its record
// written at the output's end as its stream is made, so nothing else may be written to output
// from its first piece to its last. True after the last piece: then either work->written,
// the record being in the output, or work->data holds the member's data as PrepareRecordData
// would have given it, for WriteMemberRecord. outputName names the output in messages.
bool FinishPiece(const PackMember& member, MemberPreparation* work, size_t piece, FILE* output,
                 const std::string& outputName);

// Appends the member's record with the prepared data at the output's end, streaming the data
// in bounded pieces. outputName names the output in messages.
void WriteMemberRecord(FILE* output, const std::string& outputName, const PackMember& member,
                       const RecordData& data);
