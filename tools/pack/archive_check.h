// What verify adds to the stub's start-up walk, so that it passes only an archive the stub
// would extract completely: the header's indices name members, no member needs a folder
// where another member is a file, and every compressed member expands to its stated size.
#pragma once

#include <string>
#include <vector>

#include "packed_archive.h"

// Empty when the walked archive passes every check; else one line naming the first member
// that fails and why.
std::string CheckWalkedArchive(const PackedArchive& archive);
// Opens and walks the packed file as the stub would and runs every check above; throws a
// PackFailure naming the file and the first failure.
void OpenCheckedArchive(const std::string& path, uint32_t codePage, PackedArchive* archive);
// The member's name split into its components (at backslashes and slashes), in UTF-8;
// false when the code page cannot show one of its bytes.
bool SplitMemberName(const PackedArchive& archive, const CatalogEntry& entry,
                     std::vector<std::string>* components);
