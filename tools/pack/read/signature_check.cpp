// Reading the security directory from the PE headers in front of the archive, the header of
// the first certificate, and the table's place against the archive's end and the file's.
#include "signature_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/little_endian.h"
#include "base/pack_failure.h"

namespace {

const size_t DOS_NEW_HEADER_OFFSET = 0x3C;
const size_t DOS_HEADER_SIZE = 64;
const size_t PE_SIGNATURE_SIZE = 4;
const size_t COFF_HEADER_SIZE = 20;
const uint16_t PE32_MAGIC = 0x10B;
const uint16_t PE32_PLUS_MAGIC = 0x20B;
// The count of data directories and the directories, from the optional header's start.
const size_t PE32_DIRECTORY_COUNT = 92;
const size_t PE32_PLUS_DIRECTORY_COUNT = 108;
const size_t DIRECTORY_COUNT_SIZE = 4;
const size_t DIRECTORY_ENTRY_SIZE = 8;
const size_t DIRECTORY_ENTRY_LENGTH = 4;
const uint32_t SECURITY_DIRECTORY = 4;
// WIN_CERTIFICATE: its length, its revision, its type, then the certificate itself.
const size_t CERTIFICATE_HEADER_SIZE = 8;
const size_t CERTIFICATE_TYPE = 6;
const uint16_t CERTIFICATE_TYPE_PKCS_SIGNED_DATA = 2;

bool Fits(const std::vector<unsigned char>& bytes, uint64_t offset, uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The bytes from offset on, as many as the file holds up to count.
std::vector<unsigned char> ReadBytes(const PackedArchive& archive, uint64_t offset, size_t count) {
    std::vector<unsigned char> bytes;
    if (offset >= archive.size) {
        return bytes;
    }
    uint64_t available = archive.size - offset;
    bytes.resize(available < count ? (size_t)available : count);
    if (fseeko(archive.file.get(), (off_t)offset, SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), archive.file.get()) != bytes.size()) {
        FailWithSystemError("cannot read " + Quote(archive.path));
    }
    return bytes;
}

// The security directory's entry; false when the headers in front of the archive have none.
bool ReadSecurityDirectory(const std::vector<unsigned char>& stub, uint32_t* offset,
                           uint32_t* size) {
    if (!Fits(stub, 0, DOS_HEADER_SIZE)) {
        return false;
    }
    uint64_t pe = ReadUint32(stub.data() + DOS_NEW_HEADER_OFFSET);
    if (!Fits(stub, pe, PE_SIGNATURE_SIZE + COFF_HEADER_SIZE + sizeof(uint16_t)) ||
        std::memcmp(stub.data() + pe, "PE\0\0", PE_SIGNATURE_SIZE) != 0) {
        return false;
    }
    uint64_t optional = pe + PE_SIGNATURE_SIZE + COFF_HEADER_SIZE;
    uint16_t magic = ReadUint16(stub.data() + optional);
    if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) {
        return false;
    }
    uint64_t countOffset =
        optional + (magic == PE32_MAGIC ? PE32_DIRECTORY_COUNT : PE32_PLUS_DIRECTORY_COUNT);
    if (!Fits(stub, countOffset, DIRECTORY_COUNT_SIZE) ||
        ReadUint32(stub.data() + countOffset) <= SECURITY_DIRECTORY) {
        return false;
    }
    uint64_t entry = countOffset + DIRECTORY_COUNT_SIZE + SECURITY_DIRECTORY * DIRECTORY_ENTRY_SIZE;
    if (!Fits(stub, entry, DIRECTORY_ENTRY_SIZE)) {
        return false;
    }
    *offset = ReadUint32(stub.data() + entry);
    *size = ReadUint32(stub.data() + entry + DIRECTORY_ENTRY_LENGTH);
    return true;
}

std::string Bytes(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Where the table begins, seen from the archive's end.
std::string DescribeStart(const PackedArchive& archive, const SignatureFacts& facts) {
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
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!ReadSecurityDirectory(ReadBytes(archive, 0, (size_t)archive.archiveStart), &offset,
                               &size) ||
        size == 0) {
        return facts;
    }
    facts.present = true;
    facts.offset = offset;
    facts.size = size;
    std::vector<unsigned char> header = ReadBytes(archive, offset, CERTIFICATE_HEADER_SIZE);
    facts.authenticode =
        header.size() == CERTIFICATE_HEADER_SIZE &&
        ReadUint16(header.data() + CERTIFICATE_TYPE) == CERTIFICATE_TYPE_PKCS_SIGNED_DATA;
    return facts;
}

std::string FindSignatureMisplacement(const PackedArchive& archive, const SignatureFacts& facts) {
    if (!facts.present) {
        return std::string();
    }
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
    return std::string(DescribeKind(facts)) + ", " + Bytes(facts.size) + " at byte " +
           std::to_string(facts.offset) + ", " + DescribeStart(archive, facts) + ", " +
           (facts.offset + facts.size == archive.size ? "" : "ending ") +
           DescribeEnd(archive, facts);
}

std::string DescribeSignatureJson(const PackedArchive& archive, const SignatureFacts& facts) {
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
