// The members an archive is built from: the inputs walked in a stable order, each with its
// stored name and the metadata of its record, checked against what the stub accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackMember {
    std::string sourcePath;
    // Relative path with backslashes between components, as the record stores it.
    std::string storedName;
    bool isDirectory = false;
    uint64_t size = 0;
    uint32_t flags = 0;
    uint64_t timeStamp = 0;
};

// The members of all inputs in command-line order: a file under its base name, a directory's
// contents (not the directory itself) sorted by name bytes, each directory before its
// contents. Throws a PackFailure for an unreadable input, a name the stub would refuse, a
// duplicate name or a file too large for a record.
std::vector<PackMember> CollectMembers(const std::vector<std::string>& inputs);
// The index of the file member stored under the name; throws a PackFailure naming the option
// when there is none (or the name is a directory).
int32_t FindFileMember(const std::vector<PackMember>& members, const std::string& storedName,
                       const std::string& option);
