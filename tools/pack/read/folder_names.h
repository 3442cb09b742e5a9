// Finding a name in a folder as Windows finds it: the name itself when it stands there, or
// else an entry whose name differs from it only in letter case (as Windows folds case), so
// that members whose names differ only in case meet in one file or one folder, as they do
// when the stub writes them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

// The names of the folders visited, by letter case folded, kept as extract changes them.
struct FolderNames {
    std::map<std::pair<dev_t, ino_t>, std::map<std::u32string, std::string>> byFolder;
};

// What stands in a folder under a name: the spelling found and its kind (0 when nothing).
struct FoundEntry {
    std::string name;
    mode_t kind;
};

// Looks for name in the open folder, the link itself not followed; shown names it in a
// message when the folder cannot be read.
FoundEntry FindEntry(FolderNames* names, int folder, const std::string& name,
                     const std::string& shown);
// Notes that name now stands in the folder, or that it is gone.
void NoteEntryMade(FolderNames* names, int folder, const std::string& name);
void NoteEntryRemoved(FolderNames* names, int folder, const std::string& name);
