// Reading the headers of a PE file within the bytes given, replacing the resource section of
// a PE32 image and computing its checksum.
#include "pe_image.h"

#include <algorithm>
#include <cstring>

#include "archive/little_endian.h"
#include "base/file_handle.h"
#include "base/pack_failure.h"

namespace {

const size_t DOS_HEADER_SIZE = 64;
const size_t DOS_NEW_HEADER_OFFSET = 0x3C;
const size_t PE_SIGNATURE_SIZE = 4;
const size_t COFF_HEADER_SIZE = 20;
const size_t COFF_SECTION_COUNT = 2;
const size_t COFF_SYMBOL_TABLE = 8;
const size_t COFF_OPTIONAL_HEADER_SIZE = 16;
const uint16_t PE32_MAGIC = 0x10B;
const uint16_t PE32_PLUS_MAGIC = 0x20B;
const size_t OPTIONAL_MAGIC_SIZE = 2;
const size_t OPTIONAL_INITIALIZED_DATA = 8;
const size_t OPTIONAL_SECTION_ALIGNMENT = 32;
const size_t OPTIONAL_FILE_ALIGNMENT = 36;
const size_t OPTIONAL_IMAGE_SIZE = 56;
const size_t OPTIONAL_CHECKSUM = 64;
// The data directories follow the directory count: at 96 in a PE32 optional header, at 112 in
// a PE32+ one.
const size_t OPTIONAL_DIRECTORIES = 96;
const size_t OPTIONAL_PLUS_DIRECTORIES = 112;
const size_t DIRECTORY_COUNT_SIZE = 4;
const size_t DIRECTORY_ENTRY_SIZE = 8;
const size_t SECTION_HEADER_SIZE = 40;
const size_t SECTION_NAME_SIZE = 8;
const size_t SECTION_VIRTUAL_SIZE = 8;
const size_t SECTION_VIRTUAL_ADDRESS = 12;
const size_t SECTION_RAW_SIZE = 16;
const size_t SECTION_RAW_POINTER = 20;
const size_t SECTION_CHARACTERISTICS = 36;
const uint32_t SECTION_INITIALIZED_DATA = 0x40;
// The largest file alignment the format allows; a larger one would make the rebuilt
// resource section, padded to it, far larger than any stub.
const uint32_t MAX_FILE_ALIGNMENT = 64 * 1024;
const uint64_t MAX_IMAGE_SIZE = 0xFFFFFFFFu;
const size_t FIELD_SIZE = 4;
// The checksum folds 16-bit words; reading in chunks of an even size keeps the words whole.
const size_t CHECKSUM_CHUNK_SIZE = 64 * 1024;
const size_t CHECKSUM_FIELD_SIZE = 4;

// Whether length bytes from offset on lie within the vector. Testing the offset first keeps the
// subtraction from wrapping, and no sum is formed that a huge length could overflow. A length of
// zero fits even at the very end.
bool Fits(const std::vector<unsigned char>& bytes, uint64_t offset, uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Needs a power of two as alignment, which ParsePeFile demands of both alignments in the file.
// 0x1234 aligned to 0x200 is 0x1433 with its low nine bits cleared, 0x1400; a multiple stays as it
// is.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// Either size can be the larger: the raw size when it is padded to the file alignment, the virtual
// size when zero-filled memory follows the section's file bytes.
uint64_t SectionSpan(const PeSection& section) {
    return std::max(section.virtualSize, section.rawSize);
}

// The first address behind the section, in 64 bits because a header's address and size can add up
// to more than 4 GiB.
uint64_t SectionEnd(const PeSection& section) {
    return (uint64_t)section.virtualAddress + SectionSpan(section);
}

// Every field the rebuild sets goes through here, so that no layout can make it write
// outside the image it is building.
void PutField(std::vector<unsigned char>* image, uint64_t offset, uint32_t value,
              const std::string& what) {
    if (!Fits(*image, offset, FIELD_SIZE)) {
        Fail(what + " cannot be rebuilt: a field at byte " + std::to_string(offset) +
             " lies outside the rebuilt image");
    }
    WriteUint32(image->data() + offset, value);
}

// Narrows an address computed in 64 bits to the header's 32-bit field, refusing it rather than
// dropping its upper bits.
uint32_t CheckImageAddress(uint64_t address, const std::string& what) {
    if (address > MAX_IMAGE_SIZE) {
        Fail(what + " would grow past 4 GiB in memory once its resources are rebuilt");
    }
    return (uint32_t)address;
}

// The caller must have checked that a whole section header lies at offset. That offset is kept, so
// that the rebuild can overwrite the same header's fields in its copy.
PeSection ReadSection(const std::vector<unsigned char>& bytes, size_t offset) {
    PeSection section;
    const unsigned char* header = bytes.data() + offset;
    const char* name = reinterpret_cast<const char*>(header);
    // A name of eight characters fills its field without a terminating zero, so the length is
    // capped at the field's size.
    section.name.assign(name, strnlen(name, SECTION_NAME_SIZE));
    section.headerOffset = offset;
    section.virtualSize = ReadUint32(header + SECTION_VIRTUAL_SIZE);
    section.virtualAddress = ReadUint32(header + SECTION_VIRTUAL_ADDRESS);
    section.rawSize = ReadUint32(header + SECTION_RAW_SIZE);
    section.rawPointer = ReadUint32(header + SECTION_RAW_POINTER);
    section.characteristics = ReadUint32(header + SECTION_CHARACTERISTICS);
    return section;
}

// Adds little-endian words and folds the carry back in at once, so a sum begun at zero stays
// within 16 bits: 0xFFFF + 0x0003 = 0x10002 becomes 0x0003. An odd last byte counts as a word with
// a zero upper half, so an odd count may come only with the last chunk.
void AddChecksumWords(const unsigned char* bytes, size_t count, uint64_t* sum) {
    for (size_t i = 0; i < count; i += 2) {
        uint32_t word = bytes[i];
        if (i + 1 < count) {
            word |= (uint32_t)bytes[i + 1] << 8;
        }
        *sum += word;
        *sum = (*sum & 0xFFFF) + (*sum >> 16);
    }
}

} // namespace

// Refuses nothing itself: format tells what was recognised, outside names the first part found not
// to lie within the bytes, and fields not reached keep their initial values. ParsePeFile turns
// this into refusals, HasPeHeaders into a yes or no.
PeFile ReadPeHeaders(std::vector<unsigned char> bytes) {
    PeFile file;
    file.bytes = std::move(bytes);
    const std::vector<unsigned char>& image = file.bytes;
    if (!Fits(image, 0, DOS_HEADER_SIZE)) {
        file.outside = PE_DOS_HEADER;
        return file;
    }
    if (image[0] != 'M' || image[1] != 'Z') {
        return file;
    }
    uint64_t pe = ReadUint32(image.data() + DOS_NEW_HEADER_OFFSET);
    // The header's place is itself read from the file, so the signature and the COFF header are
    // checked together before either is read.
    if (!Fits(image, pe, PE_SIGNATURE_SIZE + COFF_HEADER_SIZE)) {
        file.outside = PE_FILE_HEADER;
        return file;
    }
    if (std::memcmp(image.data() + pe, "PE\0\0", PE_SIGNATURE_SIZE) != 0) {
        return file;
    }
    // From here on the bytes are a PE file of a kind not yet known, which ParsePeFile refuses in
    // other words than a file that is none.
    file.format = PE_FORMAT_UNKNOWN;
    const unsigned char* coff = image.data() + pe + PE_SIGNATURE_SIZE;
    file.optionalHeader = (size_t)pe + PE_SIGNATURE_SIZE + COFF_HEADER_SIZE;
    size_t optionalSize = ReadUint16(coff + COFF_OPTIONAL_HEADER_SIZE);
    if (!Fits(image, file.optionalHeader, optionalSize)) {
        file.outside = PE_OPTIONAL_HEADER;
        return file;
    }
    const unsigned char* optional = image.data() + file.optionalHeader;
    // An optional header too short for its magic reads as 0, which matches neither format.
    uint16_t magic = optionalSize >= OPTIONAL_MAGIC_SIZE ? ReadUint16(optional) : 0;
    size_t directories = magic == PE32_MAGIC        ? OPTIONAL_DIRECTORIES
                         : magic == PE32_PLUS_MAGIC ? OPTIONAL_PLUS_DIRECTORIES
                                                    : 0;
    // Past this test the fixed fields in front of the directories, the alignments and the
    // directory count among them, are present.
    if (directories == 0 || optionalSize < directories) {
        return file;
    }
    file.format = magic == PE32_MAGIC ? PE_FORMAT_32 : PE_FORMAT_32_PLUS;
    file.fileAlignment = ReadUint32(optional + OPTIONAL_FILE_ALIGNMENT);
    file.sectionAlignment = ReadUint32(optional + OPTIONAL_SECTION_ALIGNMENT);
    // The directory count is the word in front of the directories.
    file.directoryCount = ReadUint32(optional + directories - DIRECTORY_COUNT_SIZE);
    file.directories = file.optionalHeader + directories;
    file.symbolTablePointer = ReadUint32(coff + COFF_SYMBOL_TABLE);
    // The count is taken from the header and can be huge; multiplied in 64 bits, it cannot wrap to
    // a small value. DirectoryAddress and DirectorySize rely on this test.
    if ((uint64_t)file.directoryCount * DIRECTORY_ENTRY_SIZE > optionalSize - directories) {
        file.outside = PE_DATA_DIRECTORIES;
        return file;
    }
    // The table follows the optional header's stated size, which can be more than its directories
    // take.
    size_t sectionTable = file.optionalHeader + optionalSize;
    size_t sectionCount = ReadUint16(coff + COFF_SECTION_COUNT);
    if (!Fits(image, sectionTable, (uint64_t)sectionCount * SECTION_HEADER_SIZE)) {
        file.outside = PE_SECTION_TABLE;
        return file;
    }
    file.headersEnd = sectionTable + sectionCount * SECTION_HEADER_SIZE;
    for (size_t i = 0; i < sectionCount; ++i) {
        PeSection section = ReadSection(image, sectionTable + i * SECTION_HEADER_SIZE);
        // A section without file bytes may carry any pointer. The first section that does not fit
        // is noted and the loop goes on, so the list of sections is complete even then.
        if (section.rawSize != 0 && !Fits(image, section.rawPointer, section.rawSize) &&
            file.outside == PE_WITHIN_BYTES) {
            file.outside = PE_SECTION_DATA;
            file.outsideSection = i;
        }
        file.sections.push_back(section);
    }
    return file;
}

// Section data beyond the bytes is accepted, because all headers have been read by then; the front
// part of a file can be enough.
bool HasPeHeaders(const PeFile& file) {
    return (file.format == PE_FORMAT_32 || file.format == PE_FORMAT_32_PLUS) &&
           (file.outside == PE_WITHIN_BYTES || file.outside == PE_SECTION_DATA);
}

PeFile ParsePeFile(std::vector<unsigned char> bytes, const std::string& what) {
    PeFile file = ReadPeHeaders(std::move(bytes));
    if (file.format == PE_FORMAT_NONE) {
        Fail(what + " is not a Windows executable");
    }
    if (file.format != PE_FORMAT_32 || file.outside == PE_OPTIONAL_HEADER) {
        Fail(what + " is not a 32-bit Windows executable");
    }
    if (file.outside == PE_DATA_DIRECTORIES) {
        Fail(what + " has more data directories than its optional header holds");
    }
    // AlignUp builds its mask from alignment - 1, which works only for powers of two. Zero is
    // refused here as well.
    if (!IsPowerOfTwo(file.fileAlignment) || !IsPowerOfTwo(file.sectionAlignment) ||
        file.sectionAlignment < file.fileAlignment) {
        Fail(what + " has a file alignment of " + std::to_string(file.fileAlignment) +
             " and a section alignment of " + std::to_string(file.sectionAlignment) +
             ", which are not powers of two with the second at least the first");
    }
    if (file.fileAlignment > MAX_FILE_ALIGNMENT) {
        Fail(what + " has a file alignment of " + std::to_string(file.fileAlignment) +
             "; at most " + std::to_string(MAX_FILE_ALIGNMENT) + " is allowed");
    }
    if (file.outside == PE_SECTION_TABLE) {
        Fail(what + " has a section table that runs past its end");
    }
    // outsideSection is set together with this value, and that section is in the list.
    if (file.outside == PE_SECTION_DATA) {
        Fail(what + " has a section " + Quote(file.sections[file.outsideSection].name) +
             " that runs past its end");
    }
    // A file that gets here has its directories, its section table and the data of its sections
    // within its bytes. ReplaceResourceSection counts on that when it copies ranges by their
    // header values.
    return file;
}

// A directory beyond the file's count gives 0, like an empty entry, so both read as absent. The
// file's directories must lie within its bytes.
uint32_t DirectoryAddress(const PeFile& file, uint32_t directory) {
    if (directory >= file.directoryCount) {
        return 0;
    }
    return ReadUint32(file.bytes.data() + file.directories + directory * DIRECTORY_ENTRY_SIZE);
}

uint32_t DirectorySize(const PeFile& file, uint32_t directory) {
    if (directory >= file.directoryCount) {
        return 0;
    }
    return ReadUint32(file.bytes.data() + file.directories + directory * DIRECTORY_ENTRY_SIZE + 4);
}

// Finds the section that holds the whole range and turns the address into a file offset: in a
// section at 0x2000 whose data begins at byte 0x600, address 0x2010 gives 0x610. *offset is set
// only when true is returned.
bool MapAddress(const PeFile& file, uint32_t address, uint32_t length, size_t* offset,
                PeReach reach) {
    for (const PeSection& section : file.sections) {
        uint64_t start = section.virtualAddress;
        // The wider span can reach past the section's raw data, so the offset may then point at
        // bytes that follow that data in the file.
        uint64_t span = reach == PE_REACH_RAW_DATA ? section.rawSize : SectionSpan(section);
        // The sums are taken in 64 bits, so a range near 4 GiB does not wrap to a low address. A
        // range that runs over the end of a section does not match that section.
        if (address >= start && (uint64_t)address + length <= start + span) {
            uint64_t at = (uint64_t)section.rawPointer + (address - start);
            if (!Fits(file.bytes, at, length)) {
                return false;
            }
            *offset = (size_t)at;
            return true;
        }
    }
    return false;
}

// The directory has to be at the section's very start, since the rebuild replaces the section as a
// whole. Address 0 means no resources and matches nothing. File bytes are required because the
// rebuild cuts the file at the section's raw pointer.
size_t FindResourceSection(const PeFile& file, const std::string& what) {
    uint32_t address = DirectoryAddress(file, PE_RESOURCE_DIRECTORY);
    for (size_t i = 0; i < file.sections.size(); ++i) {
        if (address != 0 && file.sections[i].virtualAddress == address &&
            file.sections[i].rawSize != 0) {
            return i;
        }
    }
    Fail(what + " has no section that begins with its resource directory");
}

namespace {

// The sections behind the resource section, which the rebuild moves; throws for every layout
// it cannot rebuild, before anything is written.
std::vector<size_t> CheckRebuildLayout(const PeFile& file, size_t index, const std::string& what) {
    const PeSection& old = file.sections[index];
    // The symbol table is found by a file offset, which the rebuild does not adjust when the bytes
    // behind the resources move.
    if (file.symbolTablePointer != 0) {
        Fail(what + " carries a symbol table; strip it before branding");
    }
    // The rebuilt image keeps the bytes in front of the resource section as they are, the
    // headers among them.
    if (file.headersEnd > old.rawPointer) {
        Fail(what + " has its headers behind the start of its resource section (byte " +
             std::to_string(old.rawPointer) + "), where the rebuild cannot keep them");
    }
    // Every section behind the resources, in the file or in memory, is moved; only the base
    // relocations can be, since nothing but their directory entry points into them.
    uint32_t relocations = DirectoryAddress(file, PE_RELOCATION_DIRECTORY);
    // Ends up with at most one index, since a second match is refused below.
    std::vector<size_t> moved;
    for (size_t i = 0; i < file.sections.size(); ++i) {
        const PeSection& section = file.sections[i];
        if (i == index) {
            continue;
        }
        // Only a section in front of the resources both in memory and in the file keeps its place.
        // One that is behind in either has to pass the relocation tests below.
        if (section.virtualAddress < old.virtualAddress && section.rawPointer < old.rawPointer) {
            // A section without file bytes can reach into the resources in memory only, which the
            // second half of the next test covers.
            bool rawInside = section.rawSize != 0 &&
                             (uint64_t)section.rawPointer + section.rawSize > old.rawPointer;
            if (rawInside || SectionEnd(section) > old.virtualAddress) {
                Fail(what + " has the section " + Quote(section.name) +
                     " reaching into its resource section, which the rebuild would overwrite");
            }
            continue;
        }
        // Without a relocation entry there is no field for the new address, and the 0 read for a
        // missing entry must not be taken for a section's address. The directory must also fit the
        // section, or part of it would stay behind.
        if (file.directoryCount <= PE_RELOCATION_DIRECTORY ||
            section.virtualAddress != relocations || section.rawSize == 0 ||
            DirectorySize(file, PE_RELOCATION_DIRECTORY) > SectionSpan(section)) {
            Fail(what + " has the section " + Quote(section.name) +
                 " behind its resource section, and only base relocations can be moved there");
        }
        if (!moved.empty()) {
            Fail(what + " has two sections, " + Quote(file.sections[moved[0]].name) + " and " +
                 Quote(section.name) + ", at the address of its base relocations");
        }
        moved.push_back(i);
    }
    for (uint32_t directory = 0; directory < file.directoryCount; ++directory) {
        uint32_t address = DirectoryAddress(file, directory);
        // The certificate table's entry is a file offset, and the stub check has refused a
        // signed stub; the resources and relocations are the ones that follow the rebuild.
        if (directory == PE_RESOURCE_DIRECTORY || directory == PE_CERTIFICATE_DIRECTORY ||
            directory == PE_RELOCATION_DIRECTORY || address == 0) {
            continue;
        }
        // Comparing with the resource section's address, as below, is not enough: a relocation
        // section that is behind the resources only in the file has a lower address.
        for (size_t i : moved) {
            const PeSection& section = file.sections[i];
            if (address >= section.virtualAddress && address < SectionEnd(section)) {
                Fail(what + " has data directory " + std::to_string(directory) +
                     " in the section " + Quote(section.name) + " behind its resources");
            }
        }
        if (address >= old.virtualAddress) {
            Fail(what + " has data directory " + std::to_string(directory) + " at address " +
                 std::to_string(address) + ", in or behind its resource section, which the " +
                 "rebuild replaces");
        }
    }
    // The moved sections keep their order in memory and in the file.
    std::sort(moved.begin(), moved.end(), [&](size_t one, size_t other) {
        return file.sections[one].virtualAddress < file.sections[other].virtualAddress;
    });
    return moved;
}

} // namespace

std::vector<unsigned char> ReplaceResourceSection(const PeFile& file,
                                                  const std::vector<unsigned char>& resources,
                                                  const std::string& what) {
    // Expects a file from ParsePeFile. The resource section keeps its address and its place in the
    // file, so the addresses inside resources must already be made for the old section's address.
    size_t index = FindResourceSection(file, what);
    const PeSection& old = file.sections[index];
    std::vector<size_t> moved = CheckRebuildLayout(file, index, what);
    uint32_t relocations = DirectoryAddress(file, PE_RELOCATION_DIRECTORY);
    // For 0x1234 bytes of resources at 0x5000, with alignments of 0x200 in the file and 0x1000 in
    // memory, rawSize is 0x1400 and the end 0x6234 rounds up to 0x7000, where a moved section then
    // goes.
    uint64_t rawSize = AlignUp(resources.size(), file.fileAlignment);
    uint64_t imageEnd = AlignUp(CheckImageAddress(old.virtualAddress + resources.size(), what),
                                file.sectionAlignment);
    std::vector<uint32_t> movedAddresses;
    for (size_t i : moved) {
        // Checked again after the rounding, which can carry an end just below 4 GiB up to it.
        movedAddresses.push_back(CheckImageAddress(imageEnd, what));
        imageEnd = AlignUp(imageEnd + SectionSpan(file.sections[i]), file.sectionAlignment);
    }
    // The sections kept in front; the old resource section's own span is gone with it.
    for (size_t i = 0; i < file.sections.size(); ++i) {
        const PeSection& section = file.sections[i];
        if (i != index && section.virtualAddress <= old.virtualAddress) {
            imageEnd = std::max(imageEnd, AlignUp(SectionEnd(section), file.sectionAlignment));
        }
    }
    uint32_t imageSize = CheckImageAddress(imageEnd, what);
    size_t oldEnd = 0;
    for (const PeSection& section : file.sections) {
        // A section without file bytes is left out, as its pointer says nothing about where data
        // ends.
        if (section.rawSize != 0) {
            oldEnd = std::max(oldEnd, (size_t)section.rawPointer + section.rawSize);
        }
    }

    // This copy holds all headers, because CheckRebuildLayout refuses a file whose section table
    // reaches past this offset. The header fields set below therefore exist in it already.
    std::vector<unsigned char> image(file.bytes.begin(), file.bytes.begin() + old.rawPointer);
    image.insert(image.end(), resources.begin(), resources.end());
    // Pads with zeros; rawSize is at least the length of the resources, so nothing is cut off.
    image.resize(old.rawPointer + (size_t)rawSize);
    // The virtual size and the directory's size are the exact length, the raw size the padded one.
    PutField(&image, old.headerOffset + SECTION_VIRTUAL_SIZE, (uint32_t)resources.size(), what);
    PutField(&image, old.headerOffset + SECTION_RAW_SIZE, (uint32_t)rawSize, what);
    PutField(&image, file.directories + PE_RESOURCE_DIRECTORY * DIRECTORY_ENTRY_SIZE + 4,
             (uint32_t)resources.size(), what);
    for (size_t m = 0; m < moved.size(); ++m) {
        const PeSection& section = file.sections[moved[m]];
        PutField(&image, section.headerOffset + SECTION_VIRTUAL_ADDRESS, movedAddresses[m], what);
        // The image's present length is where the section's bytes are about to be appended, so
        // this field has to be set before the insert below.
        PutField(&image, section.headerOffset + SECTION_RAW_POINTER, (uint32_t)image.size(), what);
        // CheckRebuildLayout demands that the section begins with the relocation directory, so the
        // difference is zero and the entry gets the section's new address. The entry's size stays,
        // as the contents do.
        PutField(&image, file.directories + PE_RELOCATION_DIRECTORY * DIRECTORY_ENTRY_SIZE,
                 movedAddresses[m] + (relocations - section.virtualAddress), what);
        image.insert(image.end(), file.bytes.begin() + section.rawPointer,
                     file.bytes.begin() + section.rawPointer + section.rawSize);
    }
    // Whatever lay behind the last section stays behind it.
    if (file.bytes.size() > oldEnd) {
        image.insert(image.end(), file.bytes.begin() + oldEnd, file.bytes.end());
    }
    size_t optional = file.optionalHeader;
    PutField(&image, optional + OPTIONAL_IMAGE_SIZE, imageSize, what);
    // The header's total takes in the old section only when it is marked as initialized data. A
    // total of 0x3000 in which 0x600 bytes give way to 0x1400 becomes 0x3E00.
    if (old.characteristics & SECTION_INITIALIZED_DATA) {
        uint32_t initialized = ReadUint32(file.bytes.data() + optional + OPTIONAL_INITIALIZED_DATA);
        PutField(&image, optional + OPTIONAL_INITIALIZED_DATA,
                 initialized - old.rawSize + (uint32_t)rawSize, what);
    }
    // The old value no longer fits the changed bytes; StampImageChecksum computes the new one from
    // the written file.
    PutField(&image, optional + OPTIONAL_CHECKSUM, 0, what);
    return image;
}

// The field has the same offset in PE32 and PE32+ headers. The rebuild leaves the headers in
// place, so the offset taken from the old file also holds for the rebuilt image.
size_t ChecksumOffset(const PeFile& file) {
    return file.optionalHeader + OPTIONAL_CHECKSUM;
}

// Sums the whole file, including whatever follows the image, so it has to come after the last
// other change; a later write would make the checksum stale. The stream must be open for reading
// and writing.
void StampImageChecksum(FILE* file, size_t checksumOffset, const std::string& fileName) {
    // A stream may not go from writing to reading without a flush or a seek, and a write error
    // held back in the buffer shows up here.
    if (std::fflush(file) != 0) {
        FailWithSystemError("cannot write " + Quote(fileName));
    }
    SeekTo(file, 0, Quote(fileName));
    std::vector<unsigned char> chunk(CHECKSUM_CHUNK_SIZE);
    uint64_t sum = 0;
    uint64_t length = 0;
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        // The checksum field itself counts as zero.
        if (checksumOffset >= length && checksumOffset < length + got) {
            // Clears the copy in the buffer only; the field in the file is overwritten at the end.
            size_t at = (size_t)(checksumOffset - length);
            std::memset(chunk.data() + at, 0, std::min(CHECKSUM_FIELD_SIZE, got - at));
        }
        AddChecksumWords(chunk.data(), got, &sum);
        length += got;
    }
    // The loop also ends on a read error, and a checksum over part of the file must not be stored.
    if (std::ferror(file)) {
        FailWithSystemError("cannot read back " + Quote(fileName));
    }
    unsigned char field[CHECKSUM_FIELD_SIZE];
    // A PE checksum is the folded sum plus the file's length in bytes: a sum of 0x1234 over 0x5000
    // bytes gives 0x6234.
    WriteUint32(field, (uint32_t)(sum + length));
    SeekTo(file, (int64_t)checksumOffset, Quote(fileName));
    // The flush belongs to the test, since fwrite may only have filled the buffer and a full disk
    // would go unnoticed.
    if (std::fwrite(field, 1, sizeof field, file) != sizeof field || std::fflush(file) != 0) {
        FailWithSystemError("cannot write " + Quote(fileName));
    }
}
