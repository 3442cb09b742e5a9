// Writing the members of a verified archive below a folder as the stub writes them under
// Wine: names split into folders at backslashes and found in the letter case Windows ignores,
// an existing file replaced by the later member under the later spelling, time stamps set
// from the catalogue's UTC values (0 and all ones leave them as the writing made them),
// read-only files kept, compressed members expanded by libmspack. Nothing is ever written
// outside the folder: no symbolic link at or above a member's path is followed.
#pragma once

#include <string>

#include "packed_archive.h"

// Writes every member below directory (made when missing); -v names each on stdout. Each
// file is written under a temporary name and renamed when whole and checked. Throws a
// PackFailure naming the member and the path on the first failure; no file is left under
// the failed member's name.
void WriteMembers(const PackedArchive& archive, const std::string& directory, bool verbose);
