// The members an archive is built from: the inputs walked in a stable order, each with its
// stored name and the metadata of its record, checked against what the stub accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack_options.h"

struct PackMember {
    std::string sourcePath;
    // Relative path with backslashes between components, as the record stores it: in the
    // archive's code page.
    std::string storedName;
    // The same path in the packing machine's UTF-8, for messages.
    std::string displayName;
    bool isDirectory = false;
    uint64_t size = 0;
    uint32_t flags = 0;
    uint64_t timeStamp = 0;
    // An information text: the bytes the stub will show, converted from the file (size is
    // their length); stored as they stand, never compressed.
    bool isInformationText = false;
    std::string informationText;
};

struct MemberRules {
    uint32_t codePage = 0;
    // No time stamp is later than this (seconds since 1970); -1 = no limit.
    int64_t latestTime = -1;
    // The file being written, skipped (with a note) where it lies inside an input folder.
    std::string outputPath;
    // Shell patterns: a member whose stored path (with /) or last component matches one, in
    // any letter case as Windows compares names, is left out, a directory with its contents.
    std::vector<std::string> excludes;
    // Members named as a version control system's folders and files are left out too.
    bool excludeVcs = false;
    // Leading components dropped from the names of plain and listed inputs' members; a
    // member left with none is not stored, while its contents are.
    size_t stripComponents = 0;
};

// The members of all inputs in command-line order: a file under its base name, a directory's
// contents (not the directory itself) sorted by name bytes, each directory before its
// contents; an input with a stored name is stored under it, a directory then as a member of
// that name before its contents. A listed path already stored from the same file (a folder
// listed before its files, as find lists them) is not stored again. Excluded members are
// left out. Throws a PackFailure for an
// unreadable input, a name the stub would refuse or Windows would change, a name the code page
// cannot hold, two names that Windows takes for one, or a file too large for a record.
std::vector<PackMember> CollectMembers(const std::vector<PackInput>& inputs,
                                       const MemberRules& rules);
// The index of the file member whose display name is the name; throws a PackFailure naming
// the option when there is none (or the name is a directory).
int32_t FindFileMember(const std::vector<PackMember>& members, const std::string& displayName,
                       const std::string& option);
