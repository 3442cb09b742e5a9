// Walking the inputs into the ordered, checked list of members.
#include "member_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <map>
#include <sys/stat.h>
#include <utility>

#include "archive/archive_layout.h"
#include "archive/member_name.h"
#include "read/archive_check.h"
#include "base/code_page.h"
#include "member_metadata.h"
#include "base/pack_failure.h"
#include "read/packed_archive.h"
#include "size_words.h"
#include "stored_name.h"
#include "pe/stub_check.h"

namespace {

const char STORED_SEPARATOR = '\\';
const int EXCLUDE_MATCHING = FNM_CASEFOLD | FNM_NOESCAPE;
const char* const VERSION_CONTROL_NAMES[] = {
    ".git",     ".gitignore", ".gitattributes", ".gitmodules", ".svn", ".hg",  ".hgignore",
    ".hgtags",  "CVS",        ".cvsignore",     "RCS",         "SCCS", ".bzr", ".bzrignore",
    ".bzrtags", "_darcs",     ".arch-ids",      "{arch}"};

struct WalkState {
    const MemberRules* rules;
    std::vector<PackMember> members;
    // Each stored name with the name it was first seen as.
    std::map<std::string, std::string> storedNames;
    // The members' paths as Windows will write them into an empty folder.
    WrittenPaths writtenPaths;
    // Each name as Windows compares it, with the name it was first seen as.
    std::map<std::u32string, std::string> foldedNames;
    // Where the output will be: its folder with links resolved, and its name there.
    std::string outputDirectory;
    std::string outputName;
    // The directories being walked, by device and inode, to refuse a symbolic-link loop.
    std::vector<std::pair<dev_t, ino_t>> openDirectories;
    // Each member's display name with the file it was made from, by device and inode.
    std::map<std::string, std::pair<dev_t, ino_t>> sources;
    // The leading components dropped from the names of the input being walked.
    size_t strip = 0;
};

// The display name without the input's leading components; false when none remain.
bool StripName(const WalkState* state, const std::string& displayName, std::string* stripped) {
    size_t start = 0;
    for (size_t dropped = 0; dropped < state->strip; ++dropped) {
        size_t separator = displayName.find(STORED_SEPARATOR, start);
        if (separator == std::string::npos) {
            return false;
        }
        start = separator + 1;
    }
    *stripped = displayName.substr(start);
    return true;
}

// A file's name on this machine may hold a backslash, which the archive would take for a
// folder separator; every other byte is checked in the stored name by the stub's own rules.
void CheckLeafHasNoSeparator(const std::string& leafName, const std::string& path) {
    if (leafName.find(STORED_SEPARATOR) != std::string::npos) {
        Fail("the name of " + Quote(path) + " holds a character that Windows file names " +
             "cannot hold (a backslash)");
    }
}

// The stub's own name check, so that nothing is packed that the stub would refuse.
void CheckNameRules(const std::string& name, const std::string& displayName, uint32_t codePage) {
    MemberNameFault fault = FindMemberNameFault(name.c_str(), codePage);
    if (fault != NAME_FINE) {
        Fail("the stored name " + Quote(displayName) +
             " would be refused by the stub: " + DescribeNameFault(fault));
    }
}

void CheckStoredName(const std::string& storedName, const std::string& displayName,
                     const std::string& path, uint32_t codePage) {
    if (storedName.size() > MAX_NAME_LENGTH) {
        Fail("the stored name of " + Quote(path) + " is " + std::to_string(storedName.size()) +
             " bytes long; at most 255 are allowed");
    }
    CheckNameRules(storedName, displayName, codePage);
}

// Windows drops a component's trailing dots and blanks, so such a member would be written
// under another name, perhaps onto another member. The stub allows them in the last
// component, as the platform writes such a name; the builder does not write one. The leaf is
// the stored name's, as the stub splits it.
void CheckNameEnd(const std::string& leafName, const std::string& displayName) {
    const char* end = leafName.data() + leafName.size();
    if (DropTrailingDotsAndBlanks(leafName.data(), end) != end) {
        char last = leafName.back();
        Fail("the name " + Quote(displayName) + " ends in a " + (last == '.' ? "dot" : "blank") +
             ", which Windows drops, so it would not be extracted under its own name");
    }
}

// Names are compared as stored: two names the code page stores alike are one to the stub.
void CheckNameIsNew(WalkState* state, const PackMember& member, uint32_t codePage) {
    auto stored = state->storedNames.emplace(member.storedName, member.displayName);
    if (!stored.second) {
        if (stored.first->second != member.displayName) {
            Fail("the names " + Quote(stored.first->second) + " and " + Quote(member.displayName) +
                 " are stored alike in code page " + std::to_string(codePage));
        }
        Fail("two members would be stored as " + Quote(member.displayName));
    }
    auto placed = state->foldedNames.emplace(
        FoldStoredName(member.storedName, member.displayName, codePage), member.displayName);
    if (!placed.second) {
        Fail("the names " + Quote(placed.first->second) + " and " + Quote(member.displayName) +
             " differ only in letter case, so Windows would extract them as one");
    }
}

// A name given with --add may need a folder where another member is a file.
void CheckPathCanBeWritten(WalkState* state, const PackMember& member, uint32_t codePage) {
    std::string failure = WritePath(
        &state->writtenPaths, SplitStoredName(member.storedName, member.displayName, codePage),
        member.isDirectory);
    if (!failure.empty()) {
        Fail("the stored name " + Quote(member.displayName) +
             " could not be extracted: " + failure);
    }
}

// The modification time, no later than the limit when there is one.
struct timespec ClampTime(const struct timespec& modified, int64_t latestTime) {
    if (latestTime < 0 || (int64_t)modified.tv_sec < latestTime ||
        ((int64_t)modified.tv_sec == latestTime && modified.tv_nsec == 0)) {
        return modified;
    }
    struct timespec clamped;
    clamped.tv_sec = (time_t)latestTime;
    clamped.tv_nsec = 0;
    return clamped;
}

void CheckRecordFits(const PackMember& member) {
    if (member.size > MAX_STORED_SIZE) {
        Fail(Quote(member.sourcePath) + " is too large for an archive member (" +
             std::to_string(member.size) + " bytes)");
    }
    if (!IsRecordBodyLoadable(member.storedName.size(), member.size)) {
        Fail(Quote(member.sourcePath) + " is too large for an archive member: a record " +
             "body is limited to 4 GiB");
    }
}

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
               const std::string& displayName, const std::string& leafName) {
    uint32_t codePage = state->rules->codePage;
    CheckLeafHasNoSeparator(leafName, path);
    std::string storedName = ConvertToCodePage(displayName, codePage, "the name of " + Quote(path));
    CheckCharactersKeepMeaning(displayName, codePage);
    CheckStoredName(storedName, displayName, path, codePage);
    CheckNameEnd(TakeStoredLeaf(storedName, displayName, codePage), displayName);
    PackMember member;
    member.sourcePath = path;
    member.storedName = storedName;
    member.displayName = displayName;
    CheckNameIsNew(state, member, codePage);
    member.isDirectory = S_ISDIR(status.st_mode);
    CheckPathCanBeWritten(state, member, codePage);
    member.size = member.isDirectory ? 0 : (uint64_t)status.st_size;
    member.flags = ReadMemberFlags(path, status, leafName);
    member.timeStamp = ToLocalFileTime(ClampTime(status.st_mtim, state->rules->latestTime));
    CheckRecordFits(member);
    state->members.push_back(member);
    state->sources[displayName] = {status.st_dev, status.st_ino};
}

// The names version control keeps beside the files it tracks, as tar's --exclude-vcs leaves
// them out; compared exactly, as these tools write them.
bool IsVersionControlName(const std::string& leafName) {
    for (const char* name : VERSION_CONTROL_NAMES) {
        if (leafName == name) {
            return true;
        }
    }
    return false;
}

// The stored name as the exclusion patterns see it: components joined by '/', letter case
// folded, and a backslash in a pattern taken for no escape (it was made a '/').
bool IsExcluded(const WalkState* state, const std::string& displayName,
                const std::string& leafName) {
    if (state->rules->excludeVcs && IsVersionControlName(leafName)) {
        return true;
    }
    if (state->rules->excludes.empty()) {
        return false;
    }
    std::string path = displayName;
    std::replace(path.begin(), path.end(), STORED_SEPARATOR, '/');
    for (const std::string& pattern : state->rules->excludes) {
        if (fnmatch(pattern.c_str(), path.c_str(), EXCLUDE_MATCHING) == 0 ||
            fnmatch(pattern.c_str(), leafName.c_str(), EXCLUDE_MATCHING) == 0) {
            return true;
        }
    }
    return false;
}

// Adds the member under its name without the input's leading components, unless it is
// excluded; false when it is left out (a folder's contents are looked at all the same, as
// they are stored under names of their own).
bool AddStrippedMember(WalkState* state, const std::string& path, const struct stat& status,
                       const std::string& displayName, const std::string& leafName) {
    std::string stored;
    if (!StripName(state, displayName, &stored)) {
        return false;
    }
    if (IsExcluded(state, stored, leafName)) {
        return false;
    }
    AddMember(state, path, status, stored, leafName);
    return true;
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
    closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

// The path with every link resolved; empty when it cannot be resolved.
std::string ResolvePath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::string();
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// The output's own folder and name, so that a walk finds it whether it exists yet or not.
void LocateOutput(WalkState* state, const std::string& outputPath) {
    size_t slash = outputPath.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : outputPath.substr(0, slash + 1);
    state->outputName = slash == std::string::npos ? outputPath : outputPath.substr(slash + 1);
    state->outputDirectory = ResolvePath(directory);
}

void WalkDirectory(WalkState* state, const std::string& path, const struct stat& status,
                   const std::string& storedPrefix) {
    std::pair<dev_t, ino_t> identity(status.st_dev, status.st_ino);
    if (std::find(state->openDirectories.begin(), state->openDirectories.end(), identity) !=
        state->openDirectories.end()) {
        Fail(Quote(path) + " leads back into a directory that contains it");
    }
    state->openDirectories.push_back(identity);
    bool holdsOutput =
        !state->outputDirectory.empty() && ResolvePath(path) == state->outputDirectory;
    for (const std::string& name : ReadSortedEntries(path)) {
        std::string childPath = JoinPath(path, name);
        if (holdsOutput && name == state->outputName) {
            // Only an earlier output is skipped; any other file would be lost to the archive.
            if (!IsPackedFile(childPath)) {
                Fail("the output " + Quote(childPath) + " is also an input and no packed " +
                     "file; it is left as it is");
            }
            ReportNote("skipping " + Quote(childPath) + ": it is the output being written");
            continue;
        }
        std::string displayName = storedPrefix + name;
        std::string stored;
        bool named = StripName(state, displayName, &stored);
        if (IsExcluded(state, named ? stored : displayName, name)) {
            continue;
        }
        struct stat childStatus = StatInput(childPath);
        if (named) {
            AddMember(state, childPath, childStatus, stored, name);
        }
        if (S_ISDIR(childStatus.st_mode)) {
            WalkDirectory(state, childPath, childStatus, displayName + STORED_SEPARATOR);
        }
    }
    state->openDirectories.pop_back();
}

// The last component of a file input's path.
std::string TakeBaseName(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return path;
    }
    size_t start = path.find_last_of('/', end);
    start = (start == std::string::npos) ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

// A stored name given with --add, in UTF-8, passes the stub's rules before it is converted,
// so that the message names it as given; the last component, which the rules let end in a
// dot or a blank, is checked with the member. Returns that last component.
std::string CheckGivenName(const std::string& storedName) {
    CheckNameRules(storedName, storedName, 0);
    size_t separator = storedName.rfind(STORED_SEPARATOR);
    return separator == std::string::npos ? storedName : storedName.substr(separator + 1);
}

// Whether the stored name is a member already made from the file with this status.
bool IsStoredFrom(const WalkState* state, const std::string& displayName,
                  const struct stat& status) {
    std::string stored;
    if (!StripName(state, displayName, &stored)) {
        return false;
    }
    auto source = state->sources.find(stored);
    return source != state->sources.end() && source->second.first == status.st_dev &&
           source->second.second == status.st_ino;
}

// A listed path, under its own path: a folder as a member before its contents.
void CollectListedInput(WalkState* state, const PackInput& input, const struct stat& status) {
    if (IsStoredFrom(state, input.storedName, status)) {
        return;
    }
    size_t separator = input.storedName.rfind(STORED_SEPARATOR);
    std::string leafName =
        separator == std::string::npos ? input.storedName : input.storedName.substr(separator + 1);
    std::string stored;
    bool named = StripName(state, input.storedName, &stored);
    if (IsExcluded(state, named ? stored : input.storedName, leafName)) {
        return;
    }
    if (named) {
        AddMember(state, input.path, status, stored, leafName);
    }
    if (S_ISDIR(status.st_mode)) {
        WalkDirectory(state, input.path, status, input.storedName + STORED_SEPARATOR);
    }
}

void CollectInput(WalkState* state, const PackInput& input) {
    struct stat status = StatInput(input.path);
    state->strip = input.kind == INPUT_RENAMED ? 0 : state->rules->stripComponents;
    if (input.kind == INPUT_LISTED && !input.storedName.empty()) {
        CollectListedInput(state, input, status);
        return;
    }
    if (input.storedName.empty()) {
        if (S_ISDIR(status.st_mode)) {
            WalkDirectory(state, input.path, status, "");
            return;
        }
        std::string name = TakeBaseName(input.path);
        AddStrippedMember(state, input.path, status, name, name);
        return;
    }
    std::string leafName = CheckGivenName(input.storedName);
    if (IsExcluded(state, input.storedName, leafName)) {
        return;
    }
    AddMember(state, input.path, status, input.storedName, leafName);
    if (S_ISDIR(status.st_mode)) {
        WalkDirectory(state, input.path, status, input.storedName + STORED_SEPARATOR);
    }
}

} // namespace

std::vector<PackMember> CollectMembers(const std::vector<PackInput>& inputs,
                                       const MemberRules& rules) {
    WalkState state;
    state.rules = &rules;
    LocateOutput(&state, rules.outputPath);
    for (const PackInput& input : inputs) {
        CollectInput(&state, input);
    }
    return state.members;
}

int32_t FindFileMember(const std::vector<PackMember>& members, const std::string& displayName,
                       const std::string& option) {
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].displayName == displayName) {
            if (members[i].isDirectory) {
                Fail(option + " " + Quote(displayName) + " names a directory, not a file");
            }
            return (int32_t)i;
        }
    }
    Fail(option + " " + Quote(displayName) + " is not a member of the archive");
}
