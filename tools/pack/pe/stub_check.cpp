// Reading the stub as a PE file through the builder's PE reader, given at most the bytes a
// stub can reach: its headers, its certificate table and the string table block that holds
// string 1, the size that the stub takes for the archive's offset.
#include "stub_check.h"

#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/little_endian.h"
#include "run/command_line.h"
#include "base/file_handle.h"
#include "base/pack_failure.h"
#include "pe_image.h"
#include "resource_tree.h"

namespace {

// The stub names its own size, and so the archive's offset, in five decimal digits.
const int64_t MAX_STUB_SIZE = 99999;
const size_t MAX_SIZE_DIGITS = 5;
// An already packed file is read only as far as a stub can reach, plus the archive magic.
const size_t MAX_STUB_READ = MAX_STUB_SIZE + ARCHIVE_MAGIC_SIZE;

// String n lives in block n / 16 + 1 at position n % 16.
const uint32_t SIZE_STRING_BLOCK = 1;
const uint32_t SIZE_STRING_POSITION = 1;
const uint32_t RESOURCE_SUBDIRECTORY_BIT = 0x80000000u;
const size_t RESOURCE_TABLE_SIZE = 16;
const size_t UTF16_UNIT_SIZE = 2;

// The subdirectory that the entry with the id in the table at the offset leads to; false
// when there is none.
bool FindSubdirectory(const ResourceDirectory& directory, uint64_t offset, uint32_t id,
                      uint32_t* subdirectory) {
    ResourceTable table;
    uint32_t target = 0;
    if (ReadResourceTable(directory, offset, &table)) {
        target = FindResourceEntry(table, false, id);
    }
    *subdirectory = target & ~RESOURCE_SUBDIRECTORY_BIT;
    return (target & RESOURCE_SUBDIRECTORY_BIT) != 0;
}

// String 1 of the stub's string table as ASCII; false when the stub has none. The stub loads
// it through the loader, which follows the first language of block 1 and maps addresses
// through the sections' spans in memory.
bool ReadSizeString(const PeFile& file, std::string* text) {
    uint32_t resourceAddress = DirectoryAddress(file, PE_RESOURCE_DIRECTORY);
    size_t resources = 0;
    if (DirectorySize(file, PE_RESOURCE_DIRECTORY) < RESOURCE_TABLE_SIZE ||
        !MapAddress(file, resourceAddress, RESOURCE_TABLE_SIZE, &resources, PE_REACH_MEMORY_SPAN)) {
        return false;
    }
    // The directory reaches as far as the bytes read.
    ResourceDirectory directory;
    directory.file = &file;
    directory.base = resources;
    directory.length = file.bytes.size() - resources;
    uint32_t blocks = 0;
    uint32_t languages = 0;
    if (!FindSubdirectory(directory, 0, RESOURCE_STRING, &blocks) ||
        !FindSubdirectory(directory, blocks, SIZE_STRING_BLOCK, &languages)) {
        return false;
    }
    ResourceTable table;
    uint32_t language = 0;
    if (ReadResourceTable(directory, languages, &table)) {
        language = FindResourceEntry(table, true, 0);
    }
    ResourceDataEntry entry;
    size_t block = 0;
    if (language == 0 || (language & RESOURCE_SUBDIRECTORY_BIT) != 0 ||
        !ReadResourceDataEntry(directory, language, &entry) ||
        !MapAddress(file, entry.address, entry.length, &block, PE_REACH_MEMORY_SPAN)) {
        return false;
    }
    const std::vector<unsigned char>& bytes = file.bytes;
    size_t position = block;
    size_t end = block + entry.length;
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
    PeFile file = ReadPeHeaders(bytes);
    return HasPeHeaders(file) && ReadSizeString(file, text);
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

int64_t FindArchiveStartIn(FILE* file, const std::string& path) {
    SeekTo(file, 0, Quote(path));
    std::vector<unsigned char> bytes(MAX_STUB_READ);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    if (std::ferror(file)) {
        FailWithSystemError("cannot read " + Quote(path));
    }
    bytes.resize(got);
    return ReadArchiveStart(bytes, path);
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
    PeFile file = ReadPeHeaders(bytes);
    if (!HasPeHeaders(file)) {
        Fail("the stub " + Quote(path) + " is not a Windows executable");
    }
    if (DirectorySize(file, PE_CERTIFICATE_DIRECTORY) != 0) {
        Fail("the stub " + Quote(path) + " is signed, and an archive appended to it would " +
             "break the signature; pack an unsigned stub and sign the packed file instead");
    }
    std::string text;
    int64_t statedSize = 0;
    bool stated = ReadSizeString(file, &text) && ParseSize(text, &statedSize);
    if (stated && statedSize < fileSize &&
        (uint64_t)statedSize + ARCHIVE_MAGIC_SIZE <= bytes.size() &&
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
