// Paths of the stub and fixtures under Wine, scratch directories, directory listings,
// whole-file reads and writes.
#include "test_support.h"

#include <windows.h>

#include <algorithm>

#include <stdio.h>
#include <stdlib.h>

// Slashes are turned before the root test, so "/work/a" becomes "\work\a" and then "Z:\work\a",
// while a relative "a/b" becomes "a\b" and gets no drive.
std::string WindowsPath(const std::string& unixPath) {
    std::string path = unixPath;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    if (!path.empty() && path[0] == '\\') {
        path = "Z:" + path;
    }
    return path;
}

// Ends the whole test program with status 2 when the variable is unset, so callers use the result
// unchecked.
static std::string EnvironmentPath(const char* variable) {
    const char* value = getenv(variable);
    if (value == nullptr) {
        fprintf(stderr, "%s is not set\n", variable);
        exit(2);
    }
    return WindowsPath(value);
}

std::string StubPath() {
    return EnvironmentPath("DROVEX_STUB");
}

std::string FixturePath(const std::string& name) {
    return EnvironmentPath("DROVEX_FIXTURES") + "\\" + name;
}

// Needs the trailing backslash, since "*" and the names are appended directly. Contents go first
// because RemoveDirectoryA takes only an empty directory.
static void RemoveTree(const std::string& directory) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            std::string path = directory + name;
            // DeleteFileA refuses a read-only file. The tests below still see the old attributes,
            // which the search stored in found.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Tested before the directory flag: a link to a directory carries both, and the other
            // branch would descend into its target.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // A link left by a test is removed as the link, never followed.
                RemoveDirectoryA(path.c_str());
                DeleteFileA(path.c_str());
            } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + "\\");
            } else {
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        // An open search handle would keep the directory in use and hold up its removal.
        FindClose(search);
    }
    RemoveDirectoryA(directory.c_str());
}

std::string MakeScratchDirectory(const std::string& name) {
    std::string directory = EnvironmentPath("DROVEX_FIXTURES") + "\\scratch\\";
    CreateDirectoryA(directory.c_str(), nullptr);
    directory += name + "\\";
    // Clears what an earlier run left under the same name; two tests sharing a name would share
    // the directory.
    RemoveTree(directory);
    CreateDirectoryA(directory.c_str(), nullptr);
    return directory;
}

// A file that cannot be opened gives the same empty result as an empty one.
std::vector<unsigned char> ReadWholeFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    unsigned char chunk[65536];
    size_t count;
    // 70000 bytes arrive as 65536, then 4464, then 0, which ends the loop.
    while ((count = fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    fclose(file);
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(2);
    }
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::vector<std::string> ListNames(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // The search order depends on the file system; sorting by byte value makes it fixed, with "B"
    // before "a".
    std::sort(names.begin(), names.end());
    return names;
}
