// Parsing of the archive header and of member record bodies from the bytes read, the
// header size rule, and the file attributes that member flags stand for.
#pragma once

#include <stdint.h>

#include "archive_records.h"

// 16 + (62 + the three text lengths + 17 with a password or 1 without, rounded up to 8).
// HeaderSizeOfTexts takes the three lengths' sum, which is all the size depends on.
uint32_t HeaderSizeOfTexts(uint32_t textsLength, int hasPassword);
uint32_t HeaderSize(uint32_t parametersLength, uint32_t productLength, uint32_t versionLength,
                    int hasPassword);
// 1 when the first four bytes are the archive magic.
int CheckMagic(const unsigned char* bytes);
// Replaces a header text by a zero-terminated copy of length bytes; absent when out of memory.
void SetHeaderText(HeaderText* text, const unsigned char* bytes, uint16_t length);
// Verifies and parses the n bytes read at the archive's start; the header size, or 0 when
// the header is invalid, its body is not whole words, or its fields run past the body.
uint32_t ParseHeader(ArchiveHeader* header, const unsigned char* bytes, uint32_t count);
// Parses the m bytes behind a record's preamble into the entry (time stamp as stored, in
// local time); the bytes used by the fixed fields and the name, or 0 when too short.
uint32_t ParseRecordBody(CatalogEntry* entry, const unsigned char* bytes, uint32_t count);
// The number of data bytes the member has in the archive: packedSize when compressed, the
// sum of both size words when stored, none for a directory.
uint64_t MemberDataSize(const CatalogEntry* entry);
// 1 when a record body of bodyLength bytes, whose fixed fields and name take used bytes,
// is whole: a multiple of 8 bytes that holds the member's data too, so that every byte the
// entry writer copies is covered by the record's checksum.
int IsRecordBodyComplete(const CatalogEntry* entry, uint32_t used, uint32_t bodyLength);
// The platform file attributes of a member's flags.
uint32_t AttributesFromFlags(uint32_t flags);
// The size of the member as a file: expandedSize when compressed, else the sum of both words.
uint64_t MemberFileSize(const CatalogEntry* entry);
