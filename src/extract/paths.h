// Path operations of the extraction: the directories above a member, unique temporary files
// and directories in the system temporary path, and the removal of a whole directory tree.
// Each returns 1 for success and 0 for failure.
#pragma once

#include <stdint.h>

#include "../archive/archive_layout.h"

// Both callers of the temporary-name operations pass this stem (one copy in the program).
inline constexpr char TEMP_NAME_STEM[] = "KVB";
// Parts of paths that JoinPath puts together.
inline constexpr char PATH_SEPARATOR[] = "\\";
inline constexpr char NO_TEXT[] = "";
// One request for a temporary name gives up after this many names.
const int32_t TEMP_NAME_ATTEMPTS = 10000;
// An object that resists deletion is tried once more after this pause.
const uint32_t DELETE_RETRY_PAUSE_MS = 3000;

// The number of the next temporary name; 0 at process start, raised by every attempt.
extern int32_t tempNameCounter;

// Writes the three parts one after another into a PATH_BUFFER_SIZE buffer; 0, with the buffer
// holding an empty text, when they do not fit.
int JoinPath(char* joined, const char* first, const char* second, const char* third);

// Creates every missing directory before the last backslash of an absolute path (drive or
// UNC form). A relative path gives 0 and leaves errorState as it was; any other failure
// records its code and the directory concerned. The folders in front of the first byte in
// which the path differs from the last call's are taken to be there still, as the extraction
// leaves them: it removes only the object at a member's path, and calls this for that path
// before it writes there.
int CreateParentDirectories(const char* path);

// Reserves a new empty file named temporary path + stem + number; the name goes into a
// PATH_BUFFER_SIZE buffer. On failure errorState is left alone and GetLastError tells why.
int CreateTempFile(const char* stem, char* name);

// Creates a new directory named like CreateTempFile's files; its path, without a trailing
// backslash, goes into a PATH_BUFFER_SIZE buffer. Failure as for CreateTempFile.
int CreateTempDirectory(const char* stem, char* path);

// Removes a directory, given with a trailing backslash, with everything below it. A link to
// a directory is removed as the link; what it points to is left alone. Every deletion is
// tried; errorState holds the last failure.
int DeleteTree(const char* directory);
