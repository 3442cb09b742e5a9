// The builder's one reader of Windows executables, for the stub check and the branding: the
// headers, the data directories and the section table of the bytes it is given, saying which
// structure lies outside them (the stub check gives it only as much of a file as a stub can
// reach). Also what rebuilding the resource section of a 32-bit image touches: the section
// table, the data directories, the image size and the image checksum. The resource section is
// replaced; sections behind it that only the loader finds through a data directory (base
// relocations) are moved verbatim and their directory entry follows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

const uint32_t PE_RESOURCE_DIRECTORY = 2;
const uint32_t PE_CERTIFICATE_DIRECTORY = 4;
const uint32_t PE_RELOCATION_DIRECTORY = 5;

struct PeSection {
    std::string name;
    size_t headerOffset;
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawPointer;
    uint32_t characteristics;
};

// The structures of a PE file in the order the reader meets them; a reading names the first
// that does not lie within the bytes it was given (the data directories: within the optional
// header), and reads nothing behind a header that lies outside.
enum PeStructure {
    PE_WITHIN_BYTES,
    PE_DOS_HEADER,
    // The PE signature and the COFF file header.
    PE_FILE_HEADER,
    PE_OPTIONAL_HEADER,
    PE_DATA_DIRECTORIES,
    PE_SECTION_TABLE,
    // The raw data of the section PeFile::outsideSection; every header was read.
    PE_SECTION_DATA
};

enum PeFormat {
    // No MZ header or PE signature, or the bytes end before they could be read.
    PE_FORMAT_NONE,
    // The signatures, then an optional header of no known kind or too short for its
    // directory count.
    PE_FORMAT_UNKNOWN,
    PE_FORMAT_32,
    PE_FORMAT_32_PLUS
};

// How far a section reaches for MapAddress: its raw data in the file, or its span in memory
// (the larger of its virtual and raw sizes), read from the file at the same distance.
enum PeReach { PE_REACH_RAW_DATA, PE_REACH_MEMORY_SPAN };

struct PeFile {
    // The bytes the reader was given: the whole file, or as much of it as the caller may read.
    std::vector<unsigned char> bytes;
    PeFormat format = PE_FORMAT_NONE;
    PeStructure outside = PE_WITHIN_BYTES;
    size_t outsideSection = 0;
    size_t optionalHeader = 0;
    // Where the section table ends: every header lies in front of it.
    size_t headersEnd = 0;
    size_t directories = 0;
    uint32_t directoryCount = 0;
    uint32_t fileAlignment = 0;
    uint32_t sectionAlignment = 0;
    size_t symbolTablePointer = 0;
    std::vector<PeSection> sections;
};

// Reads the headers of a PE32 or PE32+ file from the bytes, as far as they lie within them;
// never throws. format and outside say how far it got; the fields behind that are zero.
PeFile ReadPeHeaders(std::vector<unsigned char> bytes);
// True when every header was read: the file's format is known and only section data may lie
// outside the bytes.
bool HasPeHeaders(const PeFile& file);
// Reads the headers of a PE32 image that must lie wholly within the bytes, sections included;
// throws a PackFailure naming what when the bytes are none or their headers are inconsistent.
PeFile ParsePeFile(std::vector<unsigned char> bytes, const std::string& what);
// A data directory's address and size; 0 for a directory beyond the file's count.
uint32_t DirectoryAddress(const PeFile& file, uint32_t directory);
uint32_t DirectorySize(const PeFile& file, uint32_t directory);
// The file offset of length bytes at a virtual address, within the bytes read; false when no
// section holds them.
bool MapAddress(const PeFile& file, uint32_t address, uint32_t length, size_t* offset,
                PeReach reach = PE_REACH_RAW_DATA);
// The index of the section that the resource directory begins; throws when there is none.
size_t FindResourceSection(const PeFile& file, const std::string& what);
// The image with the resource section's contents replaced: section header, resource
// directory entry, moved sections and their directory entries, SizeOfImage and the size of
// initialised data follow; the checksum is zeroed for StampImageChecksum. Every other byte
// stays. Throws, before anything is written, when the layout is one the rebuild cannot keep:
// headers or other sections inside or behind the resource section (other than base
// relocations), alignments or sizes beyond what the image's fields hold.
std::vector<unsigned char> ReplaceResourceSection(const PeFile& file,
                                                  const std::vector<unsigned char>& resources,
                                                  const std::string& what);
// Where the image checksum lies in a file that starts with the image.
size_t ChecksumOffset(const PeFile& file);
// Writes the image checksum over the whole file (the image and whatever follows it) into the
// checksum field at checksumOffset, as the platform's checksum call computes it.
void StampImageChecksum(FILE* file, size_t checksumOffset, const std::string& fileName);
