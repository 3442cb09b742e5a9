// The security directory read from the stub's PE headers by the PE reader, the header of the
// first certificate, and the table's place against the archive's end and the file's.
#include "signature_check.h"

#include <cstdio>
#include <vector>

#include "archive/little_endian.h"
#include "base/pack_failure.h"
#include "pe/pe_image.h"

namespace {

// WIN_CERTIFICATE: its length, its revision, its type, then the certificate itself.
const size_t CERTIFICATE_HEADER_SIZE = 8;
// The length takes 4 bytes and the revision 2, so the type starts at byte 6 and its 2 bytes
// complete the 8 of the header.
const size_t CERTIFICATE_TYPE = 6;
const uint16_t CERTIFICATE_TYPE_PKCS_SIGNED_DATA = 2;

// The bytes from offset on, as many as the file holds up to count.
std::vector<unsigned char> ReadBytes(const PackedArchive& archive, uint64_t offset, size_t count) {
    std::vector<unsigned char> bytes;
    // An offset at or behind the end gives no bytes and no failure; the test also keeps the
    // unsigned subtraction below from wrapping.
    if (offset >= archive.size) {
        return bytes;
    }
    uint64_t available = archive.size - offset;
    // With a file of 100 bytes, offset 96 and count 8, this asks for 4. The comparison is made
    // before the cast, so a large remainder is not cut short.
    bytes.resize(available < count ? (size_t)available : count);
    // Seeks on every call, as the stream's position is shared with the catalogue walk. The count
    // was already limited to the file's size, so fewer bytes here mean a failed read or a file
    // that shrank since it was opened.
    if (fseeko(archive.file.get(), (off_t)offset, SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), archive.file.get()) != bytes.size()) {
        FailWithSystemError("cannot read " + Quote(archive.path));
    }
    return bytes;
}

std::string Bytes(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Where the table begins, seen from the archive's end.
std::string DescribeStart(const PackedArchive& archive, const SignatureFacts& facts) {
    // Set by the walk, so OpenPackedArchive must have run. With an end of 5000 and a table at 5008
    // the text is "8 bytes behind the archive's end at byte 5000".
    uint64_t end = archive.report.archiveEnd;
    if (facts.offset == end) {
        return "right behind the archive";
    }
    if (facts.offset > end) {
        return Bytes(facts.offset - end) + " behind the archive's end at byte " +
               std::to_string(end);
    }
    return "inside the archive, which ends at byte " + std::to_string(end);
}

// Where the table ends, seen from the file's end.
std::string DescribeEnd(const PackedArchive& archive, const SignatureFacts& facts) {
    // The order of the tests keeps each unsigned difference positive. A table at 5000 of 1000
    // bytes in a file of 6010 is "10 bytes before the end of the file".
    uint64_t tableEnd = facts.offset + facts.size;
    if (tableEnd == archive.size) {
        return "at the end of the file";
    }
    if (tableEnd > archive.size) {
        return Bytes(tableEnd - archive.size) + " past the end of the file";
    }
    return Bytes(archive.size - tableEnd) + " before the end of the file";
}

const char* DescribeKind(const SignatureFacts& facts) {
    return facts.authenticode ? "Authenticode" : "a certificate table of another kind";
}

} // namespace

SignatureFacts ReadSignature(const PackedArchive& archive) {
    SignatureFacts facts;
    // The headers lie in the stub, in front of the archive.
    PeFile image = ReadPeHeaders(ReadBytes(archive, 0, (size_t)archive.archiveStart));
    facts.size = DirectorySize(image, PE_CERTIFICATE_DIRECTORY);
    // A directory of size 0 means that there is no certificate table.
    if (facts.size == 0) {
        return facts;
    }
    facts.present = true;
    // Unlike the other PE directories, this one holds a file offset and not a virtual address, so
    // it can go to ReadBytes directly.
    facts.offset = DirectoryAddress(image, PE_CERTIFICATE_DIRECTORY);
    std::vector<unsigned char> header = ReadBytes(archive, facts.offset, CERTIFICATE_HEADER_SIZE);
    // The size is tested first because ReadBytes may return fewer than 8 bytes. A header cut off
    // by the file's end is then reported as another kind instead of failing.
    facts.authenticode =
        header.size() == CERTIFICATE_HEADER_SIZE &&
        ReadUint16(header.data() + CERTIFICATE_TYPE) == CERTIFICATE_TYPE_PKCS_SIGNED_DATA;
    return facts;
}

std::string FindSignatureMisplacement(const PackedArchive& archive, const SignatureFacts& facts) {
    if (!facts.present) {
        return std::string();
    }
    // An empty result means that nothing is out of place, or that there is no table. The start is
    // checked first, so a table wrong at both ends is described by its start alone.
    if (facts.offset != archive.report.archiveEnd) {
        return "its certificate table begins " + DescribeStart(archive, facts) +
               ": the archive was cut or grown after the file was signed";
    }
    if (facts.offset + facts.size != archive.size) {
        return "its certificate table ends " + DescribeEnd(archive, facts) +
               ": the file was cut or grown after it was signed";
    }
    return std::string();
}

std::string DescribeSignature(const PackedArchive& archive, const SignatureFacts& facts) {
    if (!facts.present) {
        return "none";
    }
    // The word "ending" is added only when the table stops elsewhere, giving "at the end of the
    // file" or "ending 10 bytes before the end of the file".
    return std::string(DescribeKind(facts)) + ", " + Bytes(facts.size) + " at byte " +
           std::to_string(facts.offset) + ", " + DescribeStart(archive, facts) + ", " +
           (facts.offset + facts.size == archive.size ? "" : "ending ") +
           DescribeEnd(archive, facts);
}

std::string DescribeSignatureJson(const PackedArchive& archive, const SignatureFacts& facts) {
    // Gives the JSON value null, so a script can tell a missing table from one that is out of
    // place, where behindArchive or atEnd is false.
    if (!facts.present) {
        return "null";
    }
    bool behindArchive = facts.offset == archive.report.archiveEnd;
    bool atEnd = facts.offset + facts.size == archive.size;
    return std::string("{\"authenticode\": ") + (facts.authenticode ? "true" : "false") +
           ", \"offset\": " + std::to_string(facts.offset) +
           ", \"size\": " + std::to_string(facts.size) +
           ", \"behindArchive\": " + (behindArchive ? "true" : "false") +
           ", \"atEnd\": " + (atEnd ? "true" : "false") + "}";
}
