// A folder's names are listed once, when a name is first not found as it is spelt, and are
// then kept up to date by extract itself, so that a folder of many members is not listed
// for each of them.
#include "folder_names.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/code_page.h"
#include "base/pack_failure.h"

namespace {

using FoldedNames = std::map<std::u32string, std::string>;

std::pair<dev_t, ino_t> IdentifyFolder(int folder, const std::string& shown) {
    struct stat status;
    if (fstat(folder, &status) != 0) {
        FailWithSystemError("cannot look into " + Quote(shown));
    }
    return {status.st_dev, status.st_ino};
}

// The fold of a name, false for a name that is not UTF-8 (one that no member can have).
bool FoldName(const std::string& name, std::u32string* folded) {
    try {
        *folded = FoldLetterCase(name);
        return true;
    } catch (const PackFailure&) {
        return false;
    }
}

void ListFolder(int folder, const std::string& shown, FoldedNames* names) {
    int descriptor = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = descriptor < 0 ? nullptr : fdopendir(descriptor);
    if (listing == nullptr) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        FailWithSystemError("cannot list " + Quote(shown));
    }
    // Of names that fold alike the first listed is the one found, as a listing finds it.
    while (struct dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        std::u32string folded;
        if (name != "." && name != ".." && FoldName(name, &folded)) {
            names->emplace(folded, name);
        }
    }
    closedir(listing);
}

mode_t KindAt(int folder, const std::string& name, const std::string& shown) {
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return status.st_mode & S_IFMT;
    }
    if (errno != ENOENT) {
        FailWithSystemError("cannot look at " + Quote(shown));
    }
    return 0;
}

} // namespace

FoundEntry FindEntry(FolderNames* names, int folder, const std::string& name,
                     const std::string& shown) {
    mode_t kind = KindAt(folder, name, shown);
    if (kind != 0) {
        return FoundEntry{name, kind};
    }
    std::u32string folded;
    if (!FoldName(name, &folded)) {
        return FoundEntry{name, 0};
    }
    std::pair<dev_t, ino_t> key = IdentifyFolder(folder, shown);
    auto known = names->byFolder.find(key);
    if (known == names->byFolder.end()) {
        known = names->byFolder.emplace(key, FoldedNames()).first;
        ListFolder(folder, shown, &known->second);
    }
    auto found = known->second.find(folded);
    if (found == known->second.end()) {
        return FoundEntry{name, 0};
    }
    std::string spelling = found->second;
    kind = KindAt(folder, spelling, shown);
    return FoundEntry{kind != 0 ? spelling : name, kind};
}

void NoteEntryMade(FolderNames* names, int folder, const std::string& name) {
    std::u32string folded;
    struct stat status;
    if (!FoldName(name, &folded) || fstat(folder, &status) != 0) {
        return;
    }
    auto known = names->byFolder.find({status.st_dev, status.st_ino});
    if (known != names->byFolder.end()) {
        known->second[folded] = name;
    }
}

void NoteEntryRemoved(FolderNames* names, int folder, const std::string& name) {
    std::u32string folded;
    struct stat status;
    if (!FoldName(name, &folded) || fstat(folder, &status) != 0) {
        return;
    }
    auto known = names->byFolder.find({status.st_dev, status.st_ino});
    if (known != names->byFolder.end() && known->second.count(folded) != 0 &&
        known->second[folded] == name) {
        known->second.erase(folded);
    }
}
