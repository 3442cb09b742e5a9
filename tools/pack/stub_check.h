// What makes a file a stub that an archive can be appended to: a Windows executable whose
// string resource 1 gives its own size in at most five digits, with nothing behind it and no
// signature that appending would break.
#pragma once

#include <cstdint>
#include <string>

// The stub's size; throws a PackFailure naming the stub when it is not one.
int64_t CheckStub(const std::string& path);
// Where the archive of a packed file starts, read as the stub reads it: the number that
// string resource 1 gives. Throws a PackFailure when the file has no such string.
int64_t FindArchiveStart(const std::string& path);
