// The parts of a 32-bit Windows executable that rebuilding its resource section touches:
// the section table, the data directories, the image size and the image checksum. The
// resource section is replaced; sections behind it that only the loader finds through a
// data directory (base relocations) are moved verbatim and their directory entry follows.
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

struct PeFile {
    std::vector<unsigned char> bytes;
    size_t optionalHeader;
    // Where the section table ends: every header lies in front of it.
    size_t headersEnd;
    size_t directories;
    uint32_t directoryCount;
    uint32_t fileAlignment;
    uint32_t sectionAlignment;
    size_t symbolTablePointer;
    std::vector<PeSection> sections;
};

// Reads the headers of a PE32 image; throws a PackFailure naming what when the bytes are none
// or their headers are inconsistent.
PeFile ParsePeFile(std::vector<unsigned char> bytes, const std::string& what);
uint32_t DirectoryAddress(const PeFile& file, uint32_t directory);
uint32_t DirectorySize(const PeFile& file, uint32_t directory);
// The file offset of length bytes at a virtual address; false when no section holds them.
bool MapAddress(const PeFile& file, uint32_t address, uint32_t length, size_t* offset);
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
