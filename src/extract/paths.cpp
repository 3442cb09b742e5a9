// Parent directories of a member, temporary names and the removal of a directory tree. Paths
// are 8-bit text in the ANSI code page, held in PATH_BUFFER_SIZE buffers; a path that would
// not fit fails with ERROR_FILENAME_EXCED_RANGE before anything is written.
#include <windows.h>

#include "paths.h"

#include "../run/error_record.h"
#include "../run/error_state.h"

int32_t tempNameCounter = 0;

// A drive root is a letter, a colon and a backslash; a UNC root is two backslashes, and the
// backslash that ends the server name follows it.
const uint32_t DRIVE_ROOT_LENGTH = 3;
const uint32_t UNC_ROOT_LENGTH = 2;
// A 32-bit number in signed decimal: a sign, ten digits and the terminator.
const uint32_t DECIMAL_BUFFER_SIZE = 12;

const char ALL_ENTRIES_PATTERN[] = "*.*";

typedef BOOL(WINAPI* RemoveObject)(LPCSTR path);

// Also leaves the code as the last error, for callers that read it from there.
static void RecordPathTooLong(const char* name) {
    RecordError(ERROR_FILENAME_EXCED_RANGE, name);
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
}

int JoinPath(char* joined, const char* first, const char* second, const char* third) {
    const char* parts[] = {first, second, third};
    uint32_t position = 0;
    for (const char* part : parts) {
        for (; *part != '\0'; ++part) {
            // The last byte of the buffer is the terminator's.
            if (position == PATH_BUFFER_SIZE - 1) {
                joined[0] = '\0';
                return 0;
            }
            joined[position++] = *part;
        }
    }
    joined[position] = '\0';
    return 1;
}

// A letter of the ANSI code page, as the window library tells letters; the system locale's
// code page is the ANSI one. Paths are taken apart without that library, which a silent run
// never loads.
static int IsAnsiLetter(char character) {
    // Read only when the call has filled it.
    WORD type;
    return GetStringTypeA(LOCALE_SYSTEM_DEFAULT, CT_CTYPE1, &character, 1, &type) &&
           (type & C1_ALPHA) != 0;
}

// Recognises the root part of an absolute path; 0 for any other path.
static int RecogniseRoot(const char* path, uint32_t* rootLength, int* skipServerName) {
    if (IsAnsiLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
        *rootLength = DRIVE_ROOT_LENGTH;
        *skipServerName = 0;
        return 1;
    }
    if (path[0] == '\\' && path[1] == '\\') {
        *rootLength = UNC_ROOT_LENGTH;
        *skipServerName = 1;
        return 1;
    }
    return 0;
}

// Creates the directory unless a directory is already there; a failed query counts as missing.
static int EnsureDirectory(const char* directory) {
    DWORD attributes = GetFileAttributesA(directory);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (CreateDirectoryA(directory, 0)) {
            return 1;
        }
        RecordError(GetLastError(), directory);
        return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        RecordError(ERROR_FILE_EXISTS, directory);
        return 0;
    }
    return 1;
}

// The working copy of the last path whose folders were made: each folder in turn is cut off
// in front of its backslash for the test, and the backslash is put back. After a failure it
// ends at the folder that could not be made.
static char lastPath[PATH_BUFFER_SIZE];

int CreateParentDirectories(const char* path) {
    uint32_t rootLength;
    int skipServerName;
    if (!RecogniseRoot(path, &rootLength, &skipServerName)) {
        return 0;
    }
    // The folders that the last path ended in are there already: those in front of the first
    // byte in which the two paths differ are not asked for again.
    uint32_t same = 0;
    while (path[same] != '\0' && path[same] == lastPath[same]) {
        ++same;
    }
    if (!JoinPath(lastPath, path, NO_TEXT, NO_TEXT)) {
        RecordPathTooLong(path);
        return 0;
    }
    for (uint32_t position = rootLength; lastPath[position] != '\0'; ++position) {
        char byte = lastPath[position];
        // The trail byte of a double-byte character may have the value of a backslash; a
        // lead byte in front of the terminator stands alone.
        if (IsDBCSLeadByte((BYTE)byte) && lastPath[position + 1] != '\0') {
            ++position;
        } else if (byte == '\\') {
            if (skipServerName) {
                skipServerName = 0;
            } else if (position >= same) {
                lastPath[position] = '\0';
                if (!EnsureDirectory(lastPath)) {
                    return 0;
                }
                lastPath[position] = byte;
            }
        }
    }
    return 1;
}

static int ReserveFile(const char* name) {
    HANDLE file =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    CloseHandle(file);
    return 1;
}

static int ReserveDirectory(const char* name) {
    return CreateDirectoryA(name, 0) != 0;
}

// Formats the next candidate into the PATH_BUFFER_SIZE buffer and uses up its number; 0, with
// the number kept, when the name would not fit.
static int FormatTempName(char* name, const char* tempPath, const char* stem) {
    int32_t number = tempNameCounter;
    // The number in signed decimal, written backwards from the end of its buffer.
    char digits[DECIMAL_BUFFER_SIZE];
    char* text = digits + DECIMAL_BUFFER_SIZE - 1;
    *text = '\0';
    uint32_t magnitude = number < 0 ? 0u - (uint32_t)number : (uint32_t)number;
    do {
        *--text = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) {
        *--text = '-';
    }
    if (!JoinPath(name, tempPath, stem, text)) {
        return 0;
    }
    tempNameCounter = (int32_t)((uint32_t)number + 1);
    return 1;
}

// Tries numbered names in the temporary path until one is reserved, as a directory or as a
// file; the last error tells why none was.
static int CreateTempObject(const char* stem, char* name, int directory) {
    name[0] = '\0';
    char tempPath[PATH_BUFFER_SIZE];
    DWORD tempLength = GetTempPathA(PATH_BUFFER_SIZE, tempPath);
    if (tempLength == 0) {
        return 0;
    }
    // A temporary path longer than the buffer (the call then gives the size it needs) fails
    // like a name that does not fit, in the same place: tested apart, before the loop, the
    // stub is 8 bytes larger.
    for (int32_t attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        if (tempLength >= PATH_BUFFER_SIZE || !FormatTempName(name, tempPath, stem)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        if (directory ? ReserveDirectory(name) : ReserveFile(name)) {
            return 1;
        }
    }
    return 0;
}

int CreateTempFile(const char* stem, char* name) {
    return CreateTempObject(stem, name, 0);
}

int CreateTempDirectory(const char* stem, char* path) {
    return CreateTempObject(stem, path, 1);
}

// Resets the attributes and removes the object; one that resists is tried once more after a
// pause, without resetting again, and then fails with its cause recorded for the directory
// being emptied. A link keeps its attributes: resetting them could reach through it to what it
// points to.
static int RemoveWithRetry(const char* path, RemoveObject remove, int resetAttributes,
                           const char* directory) {
    if (resetAttributes) {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    }
    if (remove(path)) {
        return 1;
    }
    Sleep(DELETE_RETRY_PAUSE_MS);
    if (remove(path)) {
        return 1;
    }
    RecordError(GetLastError(), directory);
    return 0;
}

static int IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Deletes one entry of the directory being emptied; 0 when it remained. A link is removed as
// the link itself and never entered, so nothing outside the tree is touched.
static int DeleteEntry(const char* directory, const WIN32_FIND_DATAA* entry) {
    int isDirectory = (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    int isLink = (entry->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (isDirectory && IsDotEntry(entry->cFileName)) {
        return 1;
    }
    // A subdirectory is emptied in turn, which needs its path with a trailing backslash.
    int descend = isDirectory && !isLink;
    char path[PATH_BUFFER_SIZE];
    if (!JoinPath(path, directory, entry->cFileName, descend ? PATH_SEPARATOR : NO_TEXT)) {
        RecordPathTooLong(directory);
        return 0;
    }
    if (descend) {
        return DeleteTree(path);
    }
    return RemoveWithRetry(path, isDirectory ? RemoveDirectoryA : DeleteFileA, !isLink, directory);
}

int DeleteTree(const char* directory) {
    char pattern[PATH_BUFFER_SIZE];
    if (!JoinPath(pattern, directory, ALL_ENTRIES_PATTERN, NO_TEXT)) {
        RecordPathTooLong(directory);
        return 0;
    }
    int result = 1;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // 1 or 0: one entry that remained makes the whole removal fail.
            result &= DeleteEntry(directory, &entry);
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    if (!RemoveWithRetry(directory, RemoveDirectoryA, 1, directory)) {
        return 0;
    }
    return result;
}
