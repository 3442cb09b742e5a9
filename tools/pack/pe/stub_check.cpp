// Reading the stub as a PE file: its headers, its certificate table and the string table
// block that holds string 1, the size that the stub takes for the archive's offset.
#include "stub_check.h"

#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/little_endian.h"
#include "run/command_line.h"
#include "base/file_handle.h"
#include "base/pack_failure.h"

namespace {

// The stub names its own size, and so the archive's offset, in five decimal digits.
const int64_t MAX_STUB_SIZE = 99999;
const size_t MAX_SIZE_DIGITS = 5;
// An already packed file is read only as far as a stub can reach, plus the archive magic.
const size_t MAX_STUB_READ = MAX_STUB_SIZE + ARCHIVE_MAGIC_SIZE;

const size_t DOS_HEADER_SIZE = 64;
const size_t DOS_NEW_HEADER_OFFSET = 0x3C;
const size_t PE_SIGNATURE_SIZE = 4;
const size_t COFF_HEADER_SIZE = 20;
const size_t COFF_SECTION_COUNT = 2;
const size_t COFF_OPTIONAL_HEADER_SIZE = 16;
const uint16_t PE32_MAGIC = 0x10B;
const uint16_t PE32_PLUS_MAGIC = 0x20B;
const size_t PE32_DIRECTORY_COUNT = 92;
const size_t PE32_PLUS_DIRECTORY_COUNT = 108;
const size_t DIRECTORY_COUNT_SIZE = 4;
// A data directory entry: the address (a file offset for the certificate table), then the size.
const size_t DIRECTORY_ENTRY_SIZE = 8;
const size_t DIRECTORY_ENTRY_LENGTH = 4;
const uint32_t RESOURCE_DIRECTORY = 2;
const uint32_t CERTIFICATE_DIRECTORY = 4;
const size_t SECTION_HEADER_SIZE = 40;
const size_t SECTION_VIRTUAL_SIZE = 8;
const size_t SECTION_VIRTUAL_ADDRESS = 12;
const size_t SECTION_RAW_SIZE = 16;
const size_t SECTION_RAW_POINTER = 20;

const size_t RESOURCE_DIRECTORY_SIZE = 16;
const size_t RESOURCE_NAMED_COUNT = 12;
const size_t RESOURCE_ID_COUNT = 14;
// A resource directory entry: the id, then the offset of what it leads to.
const size_t RESOURCE_ENTRY_SIZE = 8;
const size_t RESOURCE_ENTRY_TARGET = 4;
const uint32_t RESOURCE_SUBDIRECTORY_BIT = 0x80000000u;
const uint32_t RESOURCE_STRING_TYPE = 6;
// String n lives in block n / 16 + 1 at position n % 16.
const uint32_t SIZE_STRING_BLOCK = 1;
const uint32_t SIZE_STRING_POSITION = 1;
// A resource data entry: the data's address, then its length.
const size_t RESOURCE_DATA_ENTRY_SIZE = 16;
const size_t RESOURCE_DATA_LENGTH = 4;
const size_t UTF16_UNIT_SIZE = 2;

struct PeImage {
    const std::vector<unsigned char>* bytes;
    size_t sections;
    size_t sectionCount;
};

bool Fits(const std::vector<unsigned char>& bytes, uint64_t offset, uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The file offset of a virtual address, through the section that holds it.
bool MapAddress(const PeImage& image, uint32_t address, uint32_t length, size_t* offset) {
    const std::vector<unsigned char>& bytes = *image.bytes;
    for (size_t i = 0; i < image.sectionCount; ++i) {
        const unsigned char* section = bytes.data() + image.sections + i * SECTION_HEADER_SIZE;
        uint32_t start = ReadUint32(section + SECTION_VIRTUAL_ADDRESS);
        uint32_t span = ReadUint32(section + SECTION_VIRTUAL_SIZE);
        uint32_t raw = ReadUint32(section + SECTION_RAW_SIZE);
        if (raw > span) {
            span = raw;
        }
        if (address >= start && (uint64_t)address + length <= (uint64_t)start + span) {
            uint64_t at = (uint64_t)ReadUint32(section + SECTION_RAW_POINTER) + (address - start);
            if (!Fits(bytes, at, length)) {
                return false;
            }
            *offset = (size_t)at;
            return true;
        }
    }
    return false;
}

// The entry with the id in the resource directory at the offset (relative to the resource
// section); for any id, the first one. Returns its OffsetToData word, or 0 when there is none.
uint32_t FindResourceEntry(const std::vector<unsigned char>& bytes, size_t resources,
                           uint32_t directory, bool anyId, uint32_t id) {
    if (!Fits(bytes, (uint64_t)resources + directory, RESOURCE_DIRECTORY_SIZE)) {
        return 0;
    }
    const unsigned char* header = bytes.data() + resources + directory;
    uint32_t named = ReadUint16(header + RESOURCE_NAMED_COUNT);
    uint32_t ids = ReadUint16(header + RESOURCE_ID_COUNT);
    uint64_t entries = (uint64_t)resources + directory + RESOURCE_DIRECTORY_SIZE;
    if (!Fits(bytes, entries, (uint64_t)(named + ids) * RESOURCE_ENTRY_SIZE)) {
        return 0;
    }
    for (uint32_t i = named; i < named + ids; ++i) {
        const unsigned char* entry = bytes.data() + entries + i * RESOURCE_ENTRY_SIZE;
        if (anyId || ReadUint32(entry) == id) {
            return ReadUint32(entry + RESOURCE_ENTRY_TARGET);
        }
    }
    return 0;
}

// String 1 of the stub's string table as ASCII; false when the stub has none.
bool ReadSizeString(const PeImage& image, uint32_t resourceAddress, uint32_t resourceLength,
                    std::string* text) {
    const std::vector<unsigned char>& bytes = *image.bytes;
    size_t resources = 0;
    if (resourceLength < RESOURCE_DIRECTORY_SIZE ||
        !MapAddress(image, resourceAddress, RESOURCE_DIRECTORY_SIZE, &resources)) {
        return false;
    }
    uint32_t types = FindResourceEntry(bytes, resources, 0, false, RESOURCE_STRING_TYPE);
    if ((types & RESOURCE_SUBDIRECTORY_BIT) == 0) {
        return false;
    }
    uint32_t blocks = FindResourceEntry(bytes, resources, types & ~RESOURCE_SUBDIRECTORY_BIT, false,
                                        SIZE_STRING_BLOCK);
    if ((blocks & RESOURCE_SUBDIRECTORY_BIT) == 0) {
        return false;
    }
    uint32_t language =
        FindResourceEntry(bytes, resources, blocks & ~RESOURCE_SUBDIRECTORY_BIT, true, 0);
    if (language == 0 || (language & RESOURCE_SUBDIRECTORY_BIT) != 0 ||
        !Fits(bytes, (uint64_t)resources + language, RESOURCE_DATA_ENTRY_SIZE)) {
        return false;
    }
    const unsigned char* dataEntry = bytes.data() + resources + language;
    uint32_t blockLength = ReadUint32(dataEntry + RESOURCE_DATA_LENGTH);
    size_t block = 0;
    if (!MapAddress(image, ReadUint32(dataEntry), blockLength, &block)) {
        return false;
    }
    size_t position = block;
    size_t end = block + blockLength;
    for (uint32_t i = 0; i <= SIZE_STRING_POSITION; ++i) {
        if (position + UTF16_UNIT_SIZE > end) {
            return false;
        }
        size_t length = ReadUint16(bytes.data() + position);
        position += UTF16_UNIT_SIZE;
        if (length * UTF16_UNIT_SIZE > end - position) {
            return false;
        }
        if (i == SIZE_STRING_POSITION) {
            text->clear();
            for (size_t c = 0; c < length; ++c) {
                uint16_t unit = ReadUint16(bytes.data() + position + c * UTF16_UNIT_SIZE);
                text->push_back(unit < 0x80 ? (char)unit : '?');
            }
            return true;
        }
        position += length * UTF16_UNIT_SIZE;
    }
    return false;
}

// The headers of a PE file; false when the bytes are none.
bool ReadPeImage(const std::vector<unsigned char>& bytes, PeImage* image, size_t* directories,
                 uint32_t* directoryCount) {
    if (!Fits(bytes, 0, DOS_HEADER_SIZE) || bytes[0] != 'M' || bytes[1] != 'Z') {
        return false;
    }
    uint64_t pe = ReadUint32(bytes.data() + DOS_NEW_HEADER_OFFSET);
    if (!Fits(bytes, pe, PE_SIGNATURE_SIZE + COFF_HEADER_SIZE) ||
        std::memcmp(bytes.data() + pe, "PE\0\0", PE_SIGNATURE_SIZE) != 0) {
        return false;
    }
    const unsigned char* coff = bytes.data() + pe + PE_SIGNATURE_SIZE;
    size_t optional = (size_t)pe + PE_SIGNATURE_SIZE + COFF_HEADER_SIZE;
    size_t optionalSize = ReadUint16(coff + COFF_OPTIONAL_HEADER_SIZE);
    if (!Fits(bytes, optional, optionalSize) || optionalSize < UTF16_UNIT_SIZE) {
        return false;
    }
    uint16_t magic = ReadUint16(bytes.data() + optional);
    size_t countOffset = 0;
    if (magic == PE32_MAGIC) {
        countOffset = PE32_DIRECTORY_COUNT;
    } else if (magic == PE32_PLUS_MAGIC) {
        countOffset = PE32_PLUS_DIRECTORY_COUNT;
    } else {
        return false;
    }
    if (optionalSize < countOffset + DIRECTORY_COUNT_SIZE) {
        return false;
    }
    *directoryCount = ReadUint32(bytes.data() + optional + countOffset);
    *directories = optional + countOffset + DIRECTORY_COUNT_SIZE;
    uint64_t directoryBytes = (uint64_t)*directoryCount * DIRECTORY_ENTRY_SIZE;
    if (*directories + directoryBytes > optional + optionalSize) {
        return false;
    }
    image->bytes = &bytes;
    image->sections = optional + optionalSize;
    image->sectionCount = ReadUint16(coff + COFF_SECTION_COUNT);
    return Fits(bytes, image->sections, (uint64_t)image->sectionCount * SECTION_HEADER_SIZE);
}

std::vector<unsigned char> ReadStubBytes(const std::string& path, int64_t size) {
    FileHandle stub = OpenForReading(path);
    size_t want = size < (int64_t)MAX_STUB_READ ? (size_t)size : MAX_STUB_READ;
    std::vector<unsigned char> bytes(want);
    if (std::fread(bytes.data(), 1, want, stub.get()) != want) {
        FailWithSystemError("cannot read the stub " + Quote(path));
    }
    return bytes;
}

bool ParseSize(const std::string& text, int64_t* size) {
    if (text.empty() || text.size() > MAX_SIZE_DIGITS) {
        return false;
    }
    *size = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        *size = *size * 10 + (c - '0');
    }
    return true;
}

// The stub's size string of the file read into bytes; false when it has none.
bool FindSizeString(const std::vector<unsigned char>& bytes, std::string* text) {
    PeImage image;
    size_t directories = 0;
    uint32_t directoryCount = 0;
    if (!ReadPeImage(bytes, &image, &directories, &directoryCount) ||
        directoryCount <= RESOURCE_DIRECTORY) {
        return false;
    }
    const unsigned char* resourceEntry =
        bytes.data() + directories + RESOURCE_DIRECTORY * DIRECTORY_ENTRY_SIZE;
    return ReadSizeString(image, ReadUint32(resourceEntry),
                          ReadUint32(resourceEntry + DIRECTORY_ENTRY_LENGTH), text);
}

} // namespace

int64_t FindArchiveStart(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        FailWithSystemError("cannot read " + Quote(path));
    }
    if (!S_ISREG(status.st_mode)) {
        Fail(Quote(path) + " is not a regular file");
    }
    return ReadArchiveStart(ReadStubBytes(path, (int64_t)status.st_size), path);
}

int64_t ReadArchiveStart(const std::vector<unsigned char>& bytes, const std::string& path) {
    std::string text;
    if (!FindSizeString(bytes, &text)) {
        Fail(Quote(path) + " is no packed file: it is not a Windows executable with the " +
             "stub's string resource 1");
    }
    // The stub loads the string through a buffer that holds five characters.
    text = text.substr(0, OFFSET_TEXT_BUFFER_SIZE - 1);
    int64_t start = ParseArchiveOffset(text.c_str());
    if (start == 0) {
        Fail(Quote(path) + " is no packed file: its string resource 1 names no archive offset");
    }
    return start;
}

bool IsPackedFile(const std::string& path) {
    // The very check verify makes, so that a file the builder takes for its own earlier
    // output is one that verify would read as well.
    try {
        FindArchiveStart(path);
    } catch (const PackFailure&) {
        return false;
    }
    return true;
}

int64_t CheckStub(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        FailWithSystemError("cannot read the stub " + Quote(path));
    }
    if (!S_ISREG(status.st_mode)) {
        Fail("the stub " + Quote(path) + " is not a regular file");
    }
    int64_t fileSize = (int64_t)status.st_size;
    return CheckStubBytes(ReadStubBytes(path, fileSize), fileSize, path);
}

int64_t CheckStubBytes(const std::vector<unsigned char>& bytes, int64_t fileSize,
                       const std::string& path) {
    PeImage image;
    size_t directories = 0;
    uint32_t directoryCount = 0;
    if (!ReadPeImage(bytes, &image, &directories, &directoryCount)) {
        Fail("the stub " + Quote(path) + " is not a Windows executable");
    }
    if (directoryCount > CERTIFICATE_DIRECTORY &&
        ReadUint32(bytes.data() + directories + CERTIFICATE_DIRECTORY * DIRECTORY_ENTRY_SIZE +
                   DIRECTORY_ENTRY_LENGTH) != 0) {
        Fail("the stub " + Quote(path) + " is signed, and an archive appended to it would " +
             "break the signature; pack an unsigned stub and sign the packed file instead");
    }
    std::string text;
    const unsigned char* resourceEntry =
        bytes.data() + directories + RESOURCE_DIRECTORY * DIRECTORY_ENTRY_SIZE;
    int64_t statedSize = 0;
    bool stated = directoryCount > RESOURCE_DIRECTORY &&
                  ReadSizeString(image, ReadUint32(resourceEntry),
                                 ReadUint32(resourceEntry + DIRECTORY_ENTRY_LENGTH), &text) &&
                  ParseSize(text, &statedSize);
    if (stated && statedSize < fileSize && Fits(bytes, (uint64_t)statedSize, ARCHIVE_MAGIC_SIZE) &&
        std::memcmp(bytes.data() + statedSize, ARCHIVE_MAGIC, ARCHIVE_MAGIC_SIZE) == 0) {
        Fail("the stub " + Quote(path) + " already has an archive behind it (from byte " +
             std::to_string(statedSize) + "); pack the bare stub instead");
    }
    if (fileSize > MAX_STUB_SIZE) {
        Fail("the stub " + Quote(path) + " is " + std::to_string(fileSize) +
             " bytes long; a stub holds its size in five digits, so at most 99999");
    }
    if (!stated) {
        Fail("the stub " + Quote(path) + " has no string resource 1 holding its size in at " +
             "most five digits");
    }
    if (statedSize != fileSize) {
        Fail("the stub " + Quote(path) + " is " + std::to_string(fileSize) +
             " bytes long, but its string resource 1 gives " + std::to_string(statedSize));
    }
    return fileSize;
}
