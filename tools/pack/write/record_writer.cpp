// Writing member records: the body streams through a buffer whose flushed pieces are
// multiples of 8 bytes, so their Sum64 values add up to the checksum of the whole body,
// which is then written into the preamble in front of it. A compressed member's record is
// written as its stream is made, its first piece written again once the packed size is known.
#include "record_writer.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/little_endian.h"
#include "archive/sum64.h"
#include "base/byte_meter.h"
#include "base/file_handle.h"
#include "base/pack_failure.h"
#include "size_words.h"
#include "lz/szdd_check.h"
#include "lz/szdd_encoder.h"

namespace {

// A multiple of 8, so that every piece but the last sums on its own.
const size_t BODY_BUFFER_SIZE = 64 * 1024;
const size_t COPY_BUFFER_SIZE = 64 * 1024;
// Sum64 values of pieces may be added only when each piece but the last is a whole number of these
// 8-byte units, so the padded body length is a multiple of it too.
const size_t BODY_ALIGNMENT = 8;
const unsigned char PADDING_BYTE = 0;

// Success means only that stdio took the bytes; a full disk may show itself at a later flush or
// seek instead. A count of 0 passes, which FlushBody relies on when the buffer is empty.
void WriteBytes(FILE* output, const unsigned char* bytes, size_t count,
                const std::string& outputName) {
    if (std::fwrite(bytes, 1, count, output) != count) {
        FailWithSystemError("cannot write " + Quote(outputName));
    }
}

void FlushBody(RecordBody* writer) {
    // The first piece of a record whose packed size is still unknown is copied, not summed:
    // EndRecord changes bytes in it, so its sum can be taken only then. The copy is written out
    // all the same, to hold its place in the output.
    if (writer->keepingHead && writer->head.empty()) {
        writer->head.assign(writer->buffer.data(), writer->buffer.data() + writer->filled);
    } else {
        writer->checksum += Sum64(writer->buffer.data(), (uint32_t)writer->filled);
    }
    WriteBytes(writer->output, writer->buffer.data(), writer->filled, *writer->outputName);
    writer->filled = 0;
}

void AppendBody(RecordBody* writer, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        // The buffer is flushed as soon as it is full, so there is room for at least one byte here
        // and the loop always moves on.
        size_t room = BODY_BUFFER_SIZE - writer->filled;
        size_t piece = count < room ? count : room;
        std::memcpy(writer->buffer.data() + writer->filled, bytes, piece);
        writer->filled += piece;
        // Counts the body's bytes since its start, not those in the buffer; FinishBody works out
        // the padding from it and the preamble stores it.
        writer->length += piece;
        bytes += piece;
        count -= piece;
        if (writer->filled == BODY_BUFFER_SIZE) {
            FlushBody(writer);
        }
    }
}

// A file that grew while it was read would be cut off in the archive.
void CheckSourceEnded(FILE* source, const std::string& sourceName) {
    // Works only when the caller has read exactly the expected number of bytes, since it tests
    // whether one more follows at the current position.
    if (std::fgetc(source) != EOF) {
        Fail(Quote(sourceName) + " grew while it was being read");
    }
}

void AppendFileData(RecordBody* writer, FILE* source, uint64_t count,
                    const std::string& sourceName) {
    std::vector<unsigned char> chunk(COPY_BUFFER_SIZE);
    while (count > 0) {
        size_t want = count < COPY_BUFFER_SIZE ? (size_t)count : COPY_BUFFER_SIZE;
        size_t got = std::fread(chunk.data(), 1, want, source);
        // A short fread is either an error or an early end of the file. The record's fields
        // already hold the old size, so neither can be made good here.
        if (got != want) {
            if (std::ferror(source)) {
                FailWithSystemError("cannot read " + Quote(sourceName));
            }
            Fail(Quote(sourceName) + " became shorter while it was being read");
        }
        AppendBody(writer, chunk.data(), got);
        // The bytes may come from a file whose pieces were already reported by PreparePiece;
        // AddRead caps a member's count at its size, so the second reading does not push the total
        // too far.
        ReportBytes(got);
        count -= got;
    }
    CheckSourceEnded(source, sourceName);
}

// Pads the body with zeros to a multiple of 8 and writes what is left in the buffer.
void FinishBody(RecordBody* writer) {
    unsigned char padding[BODY_ALIGNMENT];
    std::memset(padding, PADDING_BYTE, sizeof padding);
    // A body of 29 bytes leaves 5, so 3 zeros bring it to 32. The padding goes through AppendBody
    // and is therefore part of both the length and the checksum.
    size_t remainder = (size_t)(writer->length % BODY_ALIGNMENT);
    if (remainder != 0) {
        AppendBody(writer, padding, BODY_ALIGNMENT - remainder);
    }
    // When the body ends exactly at a full buffer, AppendBody has flushed it already and this call
    // writes nothing.
    FlushBody(writer);
}

// Compresses the open file into a scratch file; true when the result is smaller.
bool CompressInto(RecordData* data, FILE* source, const PackMember& member) {
    FileHandle scratch = OpenScratchFile();
    uint64_t compressedLength = 0;
    // On false, data is left untouched but the source may have been read from; PrepareRecordData
    // seeks back to the start before storing the file as it is.
    if (!EncodeSzdd(source, member.size, scratch.get(), member.size, &compressedLength,
                    member.sourcePath)) {
        return false;
    }
    if (std::fflush(scratch.get()) != 0) {
        FailWithSystemError("cannot write the compressed form of " + Quote(member.sourcePath));
    }
    SeekTo(scratch.get(), 0, "the compressed form of " + Quote(member.sourcePath));
    data->file = std::move(scratch);
    data->length = compressedLength;
    // The casts to 32 bits rest on the caller's check against MAX_SZDD_INPUT_SIZE.
    data->packedSize = (uint32_t)compressedLength;
    data->expandedSize = (uint32_t)member.size;
    data->extraFlags = ENTRY_COMPRESSED;
    return true;
}

// An SZDD stream made by another compressor: its header's size field is the expanded size.
bool TakePrecompressed(RecordData* data, FileHandle* source, const PackMember& member) {
    unsigned char header[SZDD_HEADER_SIZE];
    // The size is tested first, so a file too short for a header is never read. On a mismatch the
    // source is rewound and stays with the caller, which can still compress or store it.
    if (member.size < SZDD_HEADER_SIZE || member.size > MAX_SZDD_INPUT_SIZE ||
        std::fread(header, 1, sizeof header, source->get()) != sizeof header ||
        std::memcmp(header, SZDD_MAGIC, sizeof SZDD_MAGIC) != 0) {
        SeekTo(source->get(), 0, Quote(member.sourcePath));
        return false;
    }
    SeekTo(source->get(), 0, Quote(member.sourcePath));
    CheckSzddStream(member.sourcePath, ReadUint32(header + SZDD_SIZE_OFFSET));
    // Ownership of the file passes to data only here, after the last check; from then on the
    // caller's handle must not be used.
    data->file = std::move(*source);
    data->length = member.size;
    data->packedSize = (uint32_t)member.size;
    data->expandedSize = ReadUint32(header + SZDD_SIZE_OFFSET);
    data->extraFlags = ENTRY_COMPRESSED;
    return true;
}

// The converted text, through a scratch file as every other member's data; never
// compressed, since the stub shows the stored bytes.
void TakeInformationText(RecordData* data, const PackMember& member) {
    FileHandle scratch = OpenScratchFile();
    const std::string& text = member.informationText;
    if (std::fwrite(text.data(), 1, text.size(), scratch.get()) != text.size() ||
        std::fflush(scratch.get()) != 0) {
        FailWithSystemError("cannot write the converted text of " + Quote(member.sourcePath));
    }
    SeekTo(scratch.get(), 0, "the converted text of " + Quote(member.sourcePath));
    // Without ENTRY_COMPRESSED both size fields are derived from the one stored length, unlike a
    // compressed member's, which hold two separate sizes.
    SizeWords words = SplitStoredSize(text.size());
    data->file = std::move(scratch);
    data->length = text.size();
    data->packedSize = words.packedSize;
    data->expandedSize = words.expandedSize;
}

} // namespace

// Tries the forms in order: a ready SZDD stream, then compression, then the file as it is. The
// result owns an open file positioned at its first byte; a directory gets no file, and its record
// is just the fixed fields and the name.
RecordData PrepareRecordData(const PackMember& member, bool compress, bool precompressed) {
    RecordData data;
    if (member.isDirectory) {
        return data;
    }
    if (member.isInformationText) {
        TakeInformationText(&data, member);
        return data;
    }
    FileHandle source = OpenForReading(member.sourcePath);
    struct stat status;
    if (fstat(fileno(source.get()), &status) != 0 || (uint64_t)status.st_size != member.size) {
        Fail(Quote(member.sourcePath) + " changed its size since the inputs were walked");
    }
    if (precompressed && TakePrecompressed(&data, &source, member)) {
        return data;
    }
    if (compress && member.size <= MAX_SZDD_INPUT_SIZE &&
        CompressInto(&data, source.get(), member)) {
        // CompressInto only borrowed the source, so it is still open here. A stored file gets the
        // same check in AppendFileData, once it has been copied.
        CheckSourceEnded(source.get(), member.sourcePath);
        return data;
    }
    SeekTo(source.get(), 0, Quote(member.sourcePath));
    SizeWords words = SplitStoredSize(member.size);
    data.file = std::move(source);
    data.length = member.size;
    data.packedSize = words.packedSize;
    data.expandedSize = words.expandedSize;
    return data;
}

namespace {

// The member's file, opened, with the size the walk found.
FileHandle OpenMemberSource(const PackMember& member) {
    // Each piece opens the file for itself and repeats the size check, so pieces share no handle
    // and a change between two of them is noticed.
    FileHandle source = OpenForReading(member.sourcePath);
    struct stat status;
    if (fstat(fileno(source.get()), &status) != 0 || (uint64_t)status.st_size != member.size) {
        Fail(Quote(member.sourcePath) + " changed its size since the inputs were walked");
    }
    return source;
}

// Reads count bytes at offset from; each piece reads its own part of the file.
void ReadAt(FILE* source, uint64_t from, unsigned char* into, size_t count,
            const std::string& sourceName) {
    int descriptor = fileno(source);
    while (count > 0) {
        // pread leaves the file position alone and may return fewer bytes than asked for, hence
        // the loop. A result of 0 means the file now ends before the piece does.
        ssize_t got = pread(descriptor, into, count, (off_t)from);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            FailWithSystemError("cannot read " + Quote(sourceName));
        }
        if (got == 0) {
            Fail(Quote(sourceName) + " became shorter while it was being read");
        }
        from += (uint64_t)got;
        into += got;
        count -= (size_t)got;
    }
}

// A file that grew while it was read would be cut off in the archive.
void CheckSourceEndsAt(FILE* source, uint64_t size, const std::string& sourceName) {
    unsigned char probe = 0;
    ssize_t got = 0;
    do {
        // Offset size is one past the last expected byte, so an unchanged file gives 0 bytes.
        got = pread(fileno(source), &probe, 1, (off_t)size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        FailWithSystemError("cannot read " + Quote(sourceName));
    }
    if (got > 0) {
        Fail(Quote(sourceName) + " grew while it was being read");
    }
}

void AppendFixedFields(RecordBody* writer, const PackMember& member, const RecordData& data) {
    unsigned char fields[RECORD_FIXED_SIZE];
    WriteUint64(fields + RECORD_BODY_TIME_STAMP, member.timeStamp);
    WriteUint32(fields + RECORD_BODY_PACKED_SIZE, data.packedSize);
    WriteUint32(fields + RECORD_BODY_EXPANDED_SIZE, data.expandedSize);
    WriteUint32(fields + RECORD_BODY_FLAGS, member.flags | data.extraFlags);
    // The length is a single byte, so the stored name must be at most 255 bytes long. The name
    // follows directly, without a terminator.
    fields[RECORD_BODY_NAME_LENGTH] = (unsigned char)member.storedName.size();
    AppendBody(writer, fields, sizeof fields);
    AppendBody(writer, (const unsigned char*)member.storedName.data(), member.storedName.size());
}

void WritePreamble(FILE* output, int64_t recordStart, const RecordBody& writer,
                   const std::string& outputName) {
    unsigned char preamble[PREAMBLE_SIZE];
    // The length and checksum cover the body alone, not these 16 bytes.
    WriteUint64(preamble, writer.length);
    WriteUint64(preamble + 8, writer.checksum);
    SeekTo(output, recordStart, Quote(outputName));
    WriteBytes(output, preamble, sizeof preamble, outputName);
    // Back to the end, because StartRecord takes the current position as the start of the next
    // record.
    if (fseeko(output, 0, SEEK_END) != 0) {
        FailWithSystemError("cannot seek in " + Quote(outputName));
    }
}

// Starts a record at the output's end: a placeholder for the preamble, then the fixed fields
// and the name.
void StartRecord(RecordBody* body, FILE* output, const std::string& outputName,
                 const PackMember& member, const RecordData& data, bool keepHead) {
    body->output = output;
    // Only the address is kept, so the name must outlive the record.
    body->outputName = &outputName;
    body->recordStart = (int64_t)ftello(output);
    if (body->recordStart < 0) {
        FailWithSystemError("cannot tell the position in " + Quote(outputName));
    }
    // Length and checksum are known only after the body has been written; the zeros keep their
    // place until WritePreamble.
    unsigned char placeholder[PREAMBLE_SIZE] = {0};
    WriteBytes(output, placeholder, sizeof placeholder, outputName);
    body->buffer.assign(BODY_BUFFER_SIZE, 0);
    body->filled = 0;
    body->length = 0;
    body->checksum = 0;
    body->keepingHead = keepHead;
    body->head.clear();
    AppendFixedFields(body, member, data);
}

// Pads and flushes the body, writes the kept head again with the packed size, and then the
// preamble.
void EndRecord(RecordBody* body, const PackMember& member, uint32_t packedSize) {
    FinishBody(body);
    // Tested after padding, so the added zeros count towards the limit.
    if (body->length > MAX_RECORD_BODY_LENGTH) {
        Fail("the record of " + Quote(member.sourcePath) + " would exceed 4 GiB");
    }
    if (body->keepingHead) {
        WriteUint32(body->head.data() + RECORD_BODY_PACKED_SIZE, packedSize);
        // Sums are added, so the first piece may come last. A padded body of 150000 bytes was
        // flushed as 65536, 65536 and 18928 bytes: the last two are already in the checksum, and
        // the first joins it now with its final packed size.
        body->checksum += Sum64(body->head.data(), (uint32_t)body->head.size());
        SeekTo(body->output, body->recordStart + PREAMBLE_SIZE, Quote(*body->outputName));
        WriteBytes(body->output, body->head.data(), body->head.size(), *body->outputName);
    }
    WritePreamble(body->output, body->recordStart, *body, *body->outputName);
}

// The compressed stream's bytes, on their way into the record's body.
void AppendCompressedBytes(void* context, const unsigned char* bytes, size_t count) {
    AppendBody(static_cast<RecordBody*>(context), bytes, count);
}

// The compressed form is as long as the file, which is stored instead: the record written so
// far is cut off the output.
void AbandonRecord(MemberPreparation* work) {
    work->abandoned = true;
    work->settled = true;
    RecordBody* body = &work->body;
    // The flush must come before the cut: bytes still held by stdio would otherwise be written
    // after it. The seek then lets the stored record start where this one did.
    if (std::fflush(body->output) != 0 ||
        ftruncate(fileno(body->output), (off_t)body->recordStart) != 0) {
        FailWithSystemError("cannot write " + Quote(*body->outputName));
    }
    SeekTo(body->output, body->recordStart, Quote(*body->outputName));
}

} // namespace

// 0 means there is nothing to prepare ahead. With both options set the chunks are counted, since
// only piece 0 finds out whether the file is already compressed.
size_t CountPreparingPieces(const PackMember& member, bool compress, bool precompressed) {
    if (member.isDirectory || member.isInformationText) {
        return 0;
    }
    if (compress && member.size <= MAX_SZDD_INPUT_SIZE) {
        return CountSzddChunks(member.size);
    }
    return precompressed ? 1 : 0;
}

void StartPreparation(const PackMember& member, bool compress, bool precompressed,
                      MemberPreparation* work) {
    work->pieces = CountPreparingPieces(member, compress, precompressed);
    work->compressing = compress && member.size <= MAX_SZDD_INPUT_SIZE;
    if (work->compressing) {
        work->chunks.resize(work->pieces);
    }
}

void PreparePiece(const PackMember& member, bool precompressed, MemberPreparation* work,
                  size_t piece) {
    // Set when piece 0 took a ready stream or the record was abandoned; reading and parsing
    // further pieces would be wasted work.
    if (work->settled) {
        return;
    }
    if (!work->compressing) {
        // Compression is passed as false because this branch is reached only when it is off or the
        // file is too large for it.
        work->data = PrepareRecordData(member, false, precompressed);
        return;
    }
    FileHandle source = OpenMemberSource(member);
    // Only piece 0 looks for a ready stream. Other pieces may have been parsed by then;
    // FinishPiece ignores them once taken is set.
    if (piece == 0 && precompressed && TakePrecompressed(&work->data, &source, member)) {
        work->taken = true;
        work->settled = true;
        return;
    }
    SzddChunk* chunk = &work->chunks[piece];
    uint64_t from = 0;
    size_t count = 0;
    unsigned char* into = nullptr;
    StartSzddChunk(member.size, piece, chunk, &from, &count, &into);
    ReadAt(source.get(), from, into, count, member.sourcePath);
    // Growth shows only behind the last byte, so the last piece alone looks for it.
    if (piece + 1 == work->pieces) {
        CheckSourceEndsAt(source.get(), member.size, member.sourcePath);
    }
    ParseSzddChunk(chunk);
    ReportBytes(CountSzddChunkInput(member.size, piece));
}

// Must be called for the pieces in ascending order, each after its PreparePiece, as the chunks are
// appended to one stream. True comes with the last piece: either written is set and the record is
// complete in the output, or data holds what WriteMemberRecord still has to write.
bool FinishPiece(const PackMember& member, MemberPreparation* work, size_t piece, FILE* output,
                 const std::string& outputName) {
    bool lastPiece = piece + 1 == work->pieces;
    if (!work->compressing || work->taken) {
        return lastPiece;
    }
    if (!work->abandoned) {
        if (piece == 0) {
            // The packed size is not known yet, so the head is kept for EndRecord to fill it in.
            RecordData fields;
            fields.expandedSize = (uint32_t)member.size;
            fields.extraFlags = ENTRY_COMPRESSED;
            StartRecord(&work->body, output, outputName, member, fields, true);
            // The stream holds on to the address of work's body as its sink, so work must not be
            // moved until the last piece is finished.
            StartSzddStreamToSink(&work->stream, AppendCompressedBytes, &work->body, member.size,
                                  member.sourcePath);
        }
        AppendSzddChunk(&work->stream, &work->chunks[piece]);
        // Checked after each chunk, so a file that does not shrink is given up early: for 100000
        // bytes, as soon as the stream reaches 100000.
        if (work->stream.written >= member.size) {
            AbandonRecord(work);
        }
    }
    // Frees the chunk's memory at once, also after the record was abandoned, so finished pieces do
    // not pile up.
    work->chunks[piece] = SzddChunk();
    if (!lastPiece) {
        return false;
    }
    if (!work->abandoned) {
        FinishSzddStream(&work->stream);
        // Finishing the stream can write more bytes, so the size is compared once more before the
        // record is kept.
        if (work->stream.written < member.size) {
            EndRecord(&work->body, member, (uint32_t)work->stream.written);
            work->written = true;
        } else {
            AbandonRecord(work);
        }
    }
    if (work->abandoned) {
        // Stored as it is: compression has just failed to help, and a ready stream would have been
        // taken at piece 0.
        work->data = PrepareRecordData(member, false, false);
    }
    work->stream = SzddStream();
    work->body = RecordBody();
    return true;
}

void WriteMemberRecord(FILE* output, const std::string& outputName, const PackMember& member,
                       const RecordData& data) {
    RecordBody body;
    // The packed size is final here, so no head is kept: the first piece is summed like the
    // others, and EndRecord writes only the preamble again.
    StartRecord(&body, output, outputName, member, data, false);
    if (data.file) {
        AppendFileData(&body, data.file.get(), data.length, member.sourcePath);
    }
    EndRecord(&body, member, data.packedSize);
}
