// The archive header: its preamble (magic, body length, checksum) and its body with the
// member indices, the language, the three texts and the scrambled password.
#pragma once

#include <cstdint>
#include <vector>

#include "member_list.h"
#include "pack_options.h"

// The header's bytes for these options and members, preamble included. Throws a PackFailure
// when an --info, --info-ja or --installer name is no file member, or when the header would
// not fit in the first 32 KiB of the archive.
std::vector<unsigned char> BuildHeader(const PackOptions& options,
                                       const std::vector<PackMember>& members);
