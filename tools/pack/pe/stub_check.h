// What makes a file a stub that an archive can be appended to: a Windows executable whose
// string resource 1 gives its own size in at most five digits, with nothing behind it and no
// signature that appending would break.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The stub's size; throws a PackFailure naming the stub when it is not one.
int64_t CheckStub(const std::string& path);
// CheckStub over the first bytes of a file of fileSize bytes (as many as a stub can reach,
// plus the archive magic).
int64_t CheckStubBytes(const std::vector<unsigned char>& bytes, int64_t fileSize,
                       const std::string& path);
// Where the archive of a packed file starts, read as the stub reads it: the number that
// string resource 1 gives. Throws a PackFailure when the file has no such string.
int64_t FindArchiveStart(const std::string& path);
// FindArchiveStart over a file already open, read from its start; path names it in messages.
int64_t FindArchiveStartIn(FILE* file, const std::string& path);
// FindArchiveStart over the first bytes of the file.
int64_t ReadArchiveStart(const std::vector<unsigned char>& bytes, const std::string& path);
// True when the file is a packed file as verify reads it: a regular file whose string
// resource 1 names an archive offset, that is, it starts with a stub.
bool IsPackedFile(const std::string& path);
