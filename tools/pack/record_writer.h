// One member record: its preamble (body length and checksum), the fixed fields, the name,
// the data (stored, or SZDD-compressed when that is smaller) and the padding to 8 bytes.
#pragma once

#include <cstdio>
#include <string>

#include "member_list.h"

// Appends the member's record at the output's end, streaming the data in bounded pieces.
// With compress, a file member below 4 GiB is stored compressed when its compressed form
// is smaller than the file. With precompressed, a file that already is an SZDD stream is
// stored as a compressed member as it is, once it has been found to expand whole. Throws a
// PackFailure when a file changes its size. outputName names the output in messages.
void WriteMemberRecord(FILE* output, const std::string& outputName, const PackMember& member,
                       bool compress, bool precompressed);
