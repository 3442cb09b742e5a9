// What verify adds to the stub's start-up walk, so that it passes only an archive the stub
// would extract completely: the installer index names a file member or none, every
// time stamp is one Windows can set, no member needs a folder where another member is a file
// once Windows has dropped trailing dots and blanks and folded letter case, and every
// compressed member expands to its stated size.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "packed_archive.h"

// Empty when the walked archive passes every check; else one line naming the first member
// that fails and why.
std::string CheckWalkedArchive(const PackedArchive& archive);
// Opens and walks the packed file as the stub would and runs every check above; throws a
// PackFailure naming the file and the first failure.
void OpenCheckedArchive(const std::string& path, uint32_t codePage, PackedArchive* archive);
// A path in UTF-8 with backslashes between its components, taken apart as Windows takes it:
// each component without the trailing dots and blanks that Windows drops.
std::vector<std::string> SplitWindowsPath(const std::string& utf8);
// The same path as Windows compares paths: components as above, letter case folded. Two
// paths with the same key are one object on Windows.
std::u32string FoldWindowsPath(const std::string& utf8);
// The paths written so far into an empty folder, each as Windows compares paths, with what
// stands there.
enum PathKind { KIND_FILE, KIND_FOLDER };
struct WrittenPaths {
    std::map<std::u32string, PathKind> kinds;
};
// Writes the path (components as SplitWindowsPath gives them) behind those written before:
// empty when Windows can, else why not. A path fails where one of its folders is a file
// written before, and a file fails where a folder stands at its path; a folder replaces a
// file.
std::string WritePath(WrittenPaths* written, const std::vector<std::string>& components,
                      bool isFolder);
// The member's name split as SplitWindowsPath splits it, in UTF-8; false when the code page
// cannot show one of its bytes.
bool SplitMemberName(const PackedArchive& archive, const CatalogEntry& entry,
                     std::vector<std::string>* components);
