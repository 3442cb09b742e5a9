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

const char ALL_ENTRIES_PATTERN[] = "*.*";
const char PATH_SEPARATOR[] = "\\";
const char NO_TEXT[] = "";

typedef int (*ReserveName)(const char* name);
typedef BOOL(WINAPI* RemoveObject)(LPCSTR path);

// The length of text, or PATH_BUFFER_SIZE when no terminator lies within that many bytes.
static uint32_t BoundedLength(const char* text) {
    uint32_t length = 0;
    while (length < PATH_BUFFER_SIZE && text[length] != '\0') {
        ++length;
    }
    return length;
}

static int FitsPathBuffer(const char* text) {
    return BoundedLength(text) < PATH_BUFFER_SIZE;
}

// Also leaves the code as the last error, for callers that read it from there.
static void RecordPathTooLong(const char* name) {
    RecordError(ERROR_FILENAME_EXCED_RANGE, name);
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
}

// Writes the three parts one after another into a PATH_BUFFER_SIZE buffer; 0, with nothing
// written, when they do not fit.
static int JoinPath(char* joined, const char* first, const char* second, const char* third) {
    const char* parts[] = {first, second, third};
    uint32_t total = 0;
    for (const char* part : parts) {
        total += BoundedLength(part);
        if (total >= PATH_BUFFER_SIZE) {
            return 0;
        }
    }
    uint32_t position = 0;
    for (const char* part : parts) {
        for (const char* p = part; *p != '\0'; ++p) {
            joined[position++] = *p;
        }
    }
    joined[position] = '\0';
    return 1;
}

// A letter of the ANSI code page, as the window library tells letters; the system locale's
// code page is the ANSI one. Paths are taken apart without that library, which a silent run
// never loads.
static int IsAnsiLetter(char character) {
    WORD type = 0;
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

int CreateParentDirectories(const char* path) {
    uint32_t rootLength;
    int skipServerName;
    if (!RecogniseRoot(path, &rootLength, &skipServerName)) {
        return 0;
    }
    if (!FitsPathBuffer(path)) {
        RecordPathTooLong(path);
        return 0;
    }
    // The working buffer holds the path up to the walk's position; the path fits, so every
    // index stays below its length.
    char directory[PATH_BUFFER_SIZE];
    uint32_t position = 0;
    for (; position < rootLength; ++position) {
        directory[position] = path[position];
    }
    while (path[position] != '\0') {
        char byte = path[position];
        // The trail byte of a double-byte character may have the value of a backslash; a
        // lead byte in front of the terminator stands alone.
        if (IsDBCSLeadByte((BYTE)byte) && path[position + 1] != '\0') {
            directory[position] = byte;
            directory[position + 1] = path[position + 1];
            position += 2;
            continue;
        }
        if (byte == '\\') {
            if (skipServerName) {
                skipServerName = 0;
            } else {
                directory[position] = '\0';
                if (!EnsureDirectory(directory)) {
                    return 0;
                }
            }
        }
        directory[position] = byte;
        ++position;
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

// The number of characters of the value in signed decimal.
static uint32_t DecimalLength(int32_t value) {
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    uint32_t length = value < 0 ? 2 : 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++length;
    }
    return length;
}

// Writes the value in signed decimal, terminated, at text.
static void WriteDecimal(char* text, int32_t value) {
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    uint32_t length = DecimalLength(value);
    text[length] = '\0';
    if (value < 0) {
        text[0] = '-';
    }
    do {
        text[--length] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
}

// Formats the next candidate into the PATH_BUFFER_SIZE buffer and uses up its number; 0, with
// the number kept, when the name would not fit.
static int FormatTempName(char* name, const char* tempPath, uint32_t tempLength, const char* stem,
                          uint32_t stemLength) {
    int32_t number = tempNameCounter;
    if (tempLength + stemLength + DecimalLength(number) >= PATH_BUFFER_SIZE) {
        return 0;
    }
    tempNameCounter = (int32_t)((uint32_t)number + 1);
    lstrcpyA(name, tempPath);
    lstrcpyA(name + tempLength, stem);
    WriteDecimal(name + tempLength + stemLength, number);
    return 1;
}

// Tries numbered names in the temporary path until one is reserved; the last error tells why
// none was.
static int CreateTempObject(const char* stem, char* name, ReserveName reserve) {
    name[0] = '\0';
    char tempPath[PATH_BUFFER_SIZE];
    DWORD tempLength = GetTempPathA(PATH_BUFFER_SIZE, tempPath);
    if (tempLength == 0) {
        return 0;
    }
    if (tempLength >= PATH_BUFFER_SIZE) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    uint32_t stemLength = BoundedLength(stem);
    for (int32_t attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        if (!FormatTempName(name, tempPath, tempLength, stem, stemLength)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        if (reserve(name)) {
            return 1;
        }
    }
    return 0;
}

int CreateTempFile(const char* stem, char* name) {
    return CreateTempObject(stem, name, ReserveFile);
}

int CreateTempDirectory(const char* stem, char* path) {
    return CreateTempObject(stem, path, ReserveDirectory);
}

// Resets the attributes and removes the object; one that resists is tried once more after a
// pause, without resetting again. A link keeps its attributes: resetting them could reach
// through it to what it points to.
static int RemoveWithRetry(const char* path, RemoveObject remove, int resetAttributes) {
    if (resetAttributes) {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    }
    if (remove(path)) {
        return 1;
    }
    Sleep(DELETE_RETRY_PAUSE_MS);
    return remove(path) != 0;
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
    char path[PATH_BUFFER_SIZE];
    if (isDirectory && !isLink) {
        if (!JoinPath(path, directory, entry->cFileName, PATH_SEPARATOR)) {
            RecordPathTooLong(directory);
            return 0;
        }
        return DeleteTree(path);
    }
    if (!JoinPath(path, directory, entry->cFileName, NO_TEXT)) {
        RecordPathTooLong(directory);
        return 0;
    }
    if (RemoveWithRetry(path, isDirectory ? RemoveDirectoryA : DeleteFileA, !isLink)) {
        return 1;
    }
    RecordError(GetLastError(), directory);
    return 0;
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
            if (!DeleteEntry(directory, &entry)) {
                result = 0;
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    if (!RemoveWithRetry(directory, RemoveDirectoryA, 1)) {
        RecordError(GetLastError(), directory);
        return 0;
    }
    return result;
}
