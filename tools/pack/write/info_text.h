// Information texts as the stub shows them: it puts the stored bytes of the member that
// --info or --info-ja names into its text area as they stand, with no expansion and no
// conversion. So the builder stores such a member converted into the archive's code page,
// with the CR LF line ends the text area breaks lines at, and never compressed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "member_list.h"
#include "pack_options.h"
#include "read/packed_archive.h"

// The file's bytes as the stub should show them: taken from the encoding (empty = UTF-8;
// raw = kept as they are, nothing else done), a leading byte-order mark dropped, every bare
// LF made CR LF, converted into the code page. Throws a PackFailure naming what and the
// first bad byte's offset when the bytes are not valid in the encoding, or the character
// that the code page cannot hold.
std::string ConvertInformationText(const std::string& bytes, const std::string& encoding,
                                   uint32_t codePage, const std::string& what);
// Reads and converts the files of the members that --info and --info-ja name and marks them
// as information texts; notes a text that the stub will cut, and under -v with --compress
// that they stay stored. Throws a PackFailure for a file that cannot be converted, or one
// that --precompressed would take as an LZ stream.
void PrepareInformationTexts(const PackOptions& options, std::vector<PackMember>* members);
// The slots of the information texts the stub may show (the default and the Japanese one)
// whose member is compressed, so that the stub would show its LZ stream.
std::vector<uint32_t> FindCompressedInformationSlots(const PackedArchive& archive);
