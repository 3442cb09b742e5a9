// Writing the members of a verified archive below a folder as the stub writes them: names
// split into folders at backslashes, an existing file replaced, time stamps set from the
// catalogue's UTC values, read-only files kept, compressed members expanded by libmspack. Nothing
// is ever written outside the folder: no symbolic link at or above a member's path is
// followed.
#pragma once

#include <string>

#include "packed_archive.h"

// Writes every member below directory (made when missing); -v names each on stdout. Throws
// a PackFailure naming the member and the path on the first failure, removing a file it
// had begun.
void WriteMembers(const PackedArchive& archive, const std::string& directory, bool verbose);
