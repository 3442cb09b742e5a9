// Walking the inputs into the ordered, checked list of members.
#include "member_list.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "archive/archive_layout.h"
#include "archive/member_name.h"
#include "member_metadata.h"
#include "pack_failure.h"
#include "size_words.h"

namespace {

// Flattens the inputs depth first into one vector, where an entry's position is its member index.
// CollectMembers runs the inputs through a single WalkState: a file goes straight to AddMember, a
// directory to WalkDirectory, which hands each entry to AddMember and then recurses into
// subdirectories. AddMember checks the name before it gathers metadata and appends the member
// last, so the list holds only members that passed. The first refusal throws, and the list built
// so far is dropped.
const char STORED_SEPARATOR = '\\';
// Bytes the platform does not allow in a file name; ':' and the separators are caught by
// the stub's own name check.
const char FORBIDDEN_NAME_BYTES[] = "<>\"|?*";
// Control bytes lie below the blank; the platform refuses them in names as well.
const unsigned char FIRST_NAME_BYTE = 0x20;
// Stored names are in the Western ANSI code page, the one the device name rules are
// checked in.
const uint32_t ARCHIVE_CODE_PAGE = 1252;

// Lives for one CollectMembers call, so duplicates are caught across inputs as well as within one.
// openDirectories is a stack with the innermost directory last.
struct WalkState {
    std::vector<PackMember> members;
    std::set<std::string> storedNames;
    // The directories being walked, by device and inode, to refuse a symbolic-link loop.
    std::vector<std::pair<dev_t, ino_t>> openDirectories;
};

// Takes a single path component, not a joined name: a backslash is legal in a POSIX file name, but
// a file called a\b would read as b inside a once stored. Parent components were checked when
// their own directories were added.
void CheckComponent(const std::string& component, const std::string& path) {
    for (char c : component) {
        unsigned char byte = (unsigned char)c;
        if (c == STORED_SEPARATOR || byte < FIRST_NAME_BYTE ||
            std::strchr(FORBIDDEN_NAME_BYTES, c)) {
            Fail("the name of " + Quote(path) + " holds a character that Windows file names " +
                 "cannot hold");
        }
    }
}

// Looks at the whole joined name, so a deep tree can exceed the length limit although each
// component is short.
void CheckStoredName(const std::string& storedName, const std::string& path) {
    if (storedName.size() > MAX_NAME_LENGTH) {
        Fail("the stored name of " + Quote(path) + " is " + std::to_string(storedName.size()) +
             " bytes long; at most 255 are allowed");
    }
    if (!IsSafeMemberName(storedName.c_str(), ARCHIVE_CODE_PAGE)) {
        Fail("the stored name " + Quote(storedName) + " would be refused by the stub " +
             "(drive, stream, parent-folder or device name)");
    }
}

void CheckRecordFits(const PackMember& member) {
    if (member.size > MAX_STORED_SIZE) {
        Fail(Quote(member.sourcePath) + " is too large for an archive member (" +
             std::to_string(member.size) + " bytes)");
    }
    // The name's length goes in with the size, because both count towards the body limit.
    if (!IsRecordBodyLoadable(member.storedName.size(), member.size)) {
        Fail(Quote(member.sourcePath) + " is too large for an archive member: a record " +
             "body is limited to 4 GiB");
    }
}

// stat follows symbolic links, so a link is packed as what it points to and a dangling one fails
// here.
struct stat StatInput(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        FailWithSystemError("cannot read " + Quote(path));
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        Fail(Quote(path) + " is neither a regular file nor a directory");
    }
    return status;
}

void AddMember(WalkState* state, const std::string& path, const struct stat& status,
               const std::string& storedName, const std::string& leafName) {
    CheckComponent(leafName, path);
    CheckStoredName(storedName, path);
    // insert reports false for a name already present: the file inputs a/readme.txt and
    // b/readme.txt both become readme.txt, and the second stops here.
    if (!state->storedNames.insert(storedName).second) {
        Fail("two members would be stored as " + Quote(storedName));
    }
    PackMember member;
    member.sourcePath = path;
    member.storedName = storedName;
    member.isDirectory = S_ISDIR(status.st_mode);
    // st_size of a directory describes the file system's own bookkeeping, not content to store, so
    // it is recorded as 0.
    member.size = member.isDirectory ? 0 : (uint64_t)status.st_size;
    member.flags = ReadMemberFlags(path, status, leafName);
    member.timeStamp = ToLocalFileTime(status.st_mtim);
    CheckRecordFits(member);
    state->members.push_back(member);
}

// The entry names of a directory without "." and "..", in byte order.
std::vector<std::string> ReadSortedEntries(const std::string& path) {
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) {
        FailWithSystemError("cannot read directory " + Quote(path));
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    // Closed before WalkDirectory recurses, so nesting depth does not pile up open directory
    // handles.
    closedir(directory);
    // readdir returns names in file-system order, which can differ between machines; the sort
    // makes the member order repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

void WalkDirectory(WalkState* state, const std::string& path, const struct stat& status,
                   const std::string& storedPrefix) {
    // Device and inode identify a directory whatever path led to it. Only the directories still
    // being walked are compared, so two sibling links to one directory are both packed, while a
    // link to an ancestor is refused before the recursion can run forever.
    std::pair<dev_t, ino_t> identity(status.st_dev, status.st_ino);
    if (std::find(state->openDirectories.begin(), state->openDirectories.end(), identity) !=
        state->openDirectories.end()) {
        Fail(Quote(path) + " leads back into a directory that contains it");
    }
    state->openDirectories.push_back(identity);
    for (const std::string& name : ReadSortedEntries(path)) {
        std::string childPath = JoinPath(path, name);
        std::string storedName = storedPrefix + name;
        struct stat childStatus = StatInput(childPath);
        AddMember(state, childPath, childStatus, storedName, name);
        if (S_ISDIR(childStatus.st_mode)) {
            WalkDirectory(state, childPath, childStatus, storedName + STORED_SEPARATOR);
        }
    }
    // Without this, a directory already finished would still count as an ancestor of those walked
    // later.
    state->openDirectories.pop_back();
}

// The last component of a file input's path.
std::string TakeBaseName(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return path;
    }
    // For docs/readme.txt, end is 14 and the slash is at 4, so start becomes 5 and the 10
    // characters of readme.txt are returned.
    size_t start = path.find_last_of('/', end);
    start = (start == std::string::npos) ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

} // namespace

std::vector<PackMember> CollectMembers(const std::vector<std::string>& inputs) {
    WalkState state;
    for (const std::string& input : inputs) {
        struct stat status = StatInput(input);
        if (S_ISDIR(status.st_mode)) {
            // The empty prefix leaves the input directory's own name out of the stored names.
            WalkDirectory(&state, input, status, "");
        } else {
            std::string name = TakeBaseName(input);
            AddMember(&state, input, status, name, name);
        }
    }
    return state.members;
}

// Compares bytes exactly, so the name must be spelled with backslashes as stored. Stored names are
// unique, so the first match is the only one.
int32_t FindFileMember(const std::vector<PackMember>& members, const std::string& storedName,
                       const std::string& option) {
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].storedName == storedName) {
            if (members[i].isDirectory) {
                Fail(option + " " + Quote(storedName) + " names a directory, not a file");
            }
            return (int32_t)i;
        }
    }
    Fail(option + " " + Quote(storedName) + " is not a member of the archive");
}
