// The folder walk of extract: every component is opened relative to the one before it with
// O_NOFOLLOW, so a link planted inside the target folder cannot redirect a write, and found
// in the spelling that stands there when it differs only in letter case.
#include "tree_writer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "archive/archive_rules.h"
#include "archive/header_parser.h"
#include "archive_check.h"
#include "checked_copy.h"
#include "base/file_handle.h"
#include "folder_names.h"
#include "base/pack_failure.h"
#include "pending_file.h"
#include "lz/szdd_check.h"

namespace {

const mode_t FOLDER_MODE = 0777;
const mode_t WRITE_BITS = 0222;
const char TRAILING_DROPPED[] = ". ";
// Wine keeps hidden and system, which Unix permissions cannot carry, in this attribute as
// hexadecimal text, and reads them back from it.
const char DOS_ATTRIBUTE_NAME[] = "user.DOSATTRIB";
const uint32_t DOS_ATTRIBUTES_KEPT = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM;
const size_t DOS_ATTRIBUTE_TEXT_SIZE = 16;
// SetFileTime takes 0 and -1 as "leave this time as it is", so the stub's file keeps the
// times its writing gave it. A time before 1601 (a negative value) the stub refuses.
const int64_t TIME_LEFT_ALONE = 0;
const int64_t TIME_LEFT_ALONE_TOO = -1;
const int64_t TICKS_PER_SECOND = 10000000;
const int64_t NANOSECONDS_PER_TICK = 100;
// Seconds from 1601-01-01 to 1970-01-01.
const int64_t UNIX_EPOCH_SECONDS = 11644473600LL;

// An open folder, closed when it goes out of scope.
struct Folder {
    int descriptor = -1;
    Folder() = default;
    explicit Folder(int d) : descriptor(d) {}
    Folder(Folder&& other) : descriptor(other.descriptor) {
        other.descriptor = -1;
    }
    Folder& operator=(Folder&& other) {
        std::swap(descriptor, other.descriptor);
        return *this;
    }
    Folder(const Folder&) = delete;
    ~Folder() {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
};

struct MemberPath {
    // The components as Windows would use them, and the path below the target for messages.
    std::vector<std::string> components;
    std::string shown;
};

// What the run carries from member to member.
struct TreeRun {
    const PackedArchive& archive;
    const std::string& directory;
    Folder root;
    FolderNames names;
    RecordCursor cursor;
};

// Windows drops the trailing dots and blanks of a component, and a component of nothing but
// those (".") stands for the folder it is in.
MemberPath FormMemberPath(const PackedArchive& archive, const CatalogEntry& entry,
                          const std::string& directory) {
    std::vector<std::string> raw;
    if (!SplitMemberName(archive, entry, &raw)) {
        Fail("the member " + Quote(ShowMemberName(archive, entry)) + " has a name that code " +
             "page " + std::to_string(archive.codePage) + " does not define (see --codepage)");
    }
    MemberPath path;
    path.shown = directory;
    for (std::string component : raw) {
        size_t end = component.find_last_not_of(TRAILING_DROPPED);
        component = end == std::string::npos ? std::string() : component.substr(0, end + 1);
        if (!component.empty()) {
            path.components.push_back(component);
            path.shown += (path.shown.empty() || path.shown.back() == '/' ? "" : "/") + component;
        }
    }
    if (path.components.empty()) {
        Fail("the member " + Quote(ShowMemberName(archive, entry)) + " names no file");
    }
    return path;
}

Folder OpenRoot(const std::string& directory) {
    std::string made;
    size_t position = 0;
    // Made with its parents, as the stub makes the folder given to -D.
    while (position != std::string::npos) {
        position = directory.find('/', position + 1);
        made = directory.substr(0, position);
        if (!made.empty() && mkdir(made.c_str(), FOLDER_MODE) != 0 && errno != EEXIST) {
            FailWithSystemError("cannot make the folder " + Quote(made));
        }
    }
    int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        FailWithSystemError("cannot open the folder " + Quote(directory));
    }
    return Folder(descriptor);
}

[[noreturn]] void RefuseLink(const std::string& shown) {
    Fail(Quote(shown) + " is a symbolic link; extract follows none inside the target folder");
}

void RemoveEntry(TreeRun* run, const Folder& folder, const std::string& name,
                 const std::string& shown) {
    if (unlinkat(folder.descriptor, name.c_str(), 0) != 0) {
        FailWithSystemError("cannot replace " + Quote(shown));
    }
    NoteEntryRemoved(&run->names, folder.descriptor, name);
}

Folder OpenFolder(const Folder& parent, const std::string& name, const std::string& shown) {
    int descriptor =
        openat(parent.descriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ELOOP) {
            RefuseLink(shown);
        }
        FailWithSystemError("cannot open the folder " + Quote(shown));
    }
    return Folder(descriptor);
}

Folder MakeFolder(TreeRun* run, const Folder& parent, const std::string& name,
                  const std::string& shown) {
    if (mkdirat(parent.descriptor, name.c_str(), FOLDER_MODE) != 0 && errno != EEXIST) {
        FailWithSystemError("cannot make the folder " + Quote(shown));
    }
    NoteEntryMade(&run->names, parent.descriptor, name);
    return OpenFolder(parent, name, shown);
}

// A folder on a member's way: the one that stands there in whatever letter case, or a new one.
Folder EnterFolder(TreeRun* run, const Folder& parent, const std::string& name,
                   const std::string& shown) {
    FoundEntry found = FindEntry(&run->names, parent.descriptor, name, shown);
    if (found.kind == S_IFLNK) {
        RefuseLink(shown);
    }
    if (found.kind == S_IFDIR) {
        return OpenFolder(parent, found.name, shown);
    }
    if (found.kind != 0) {
        Fail("a file stands where the folder " + Quote(shown) + " is to be made");
    }
    return MakeFolder(run, parent, name, shown);
}

// The folder that holds the member's last component, every folder on the way made.
Folder EnterParent(TreeRun* run, const MemberPath& path) {
    Folder folder(dup(run->root.descriptor));
    if (folder.descriptor < 0) {
        FailWithSystemError("cannot open the folder " + Quote(run->directory));
    }
    std::string shown = run->directory;
    for (size_t i = 0; i + 1 < path.components.size(); ++i) {
        shown += "/" + path.components[i];
        folder = EnterFolder(run, folder, path.components[i], shown);
    }
    return folder;
}

// Hidden and system as Wine stores them; a file system without user attributes keeps none,
// as under Wine.
void KeepDosAttributes(int descriptor, const CatalogEntry& entry, const std::string& shown) {
    uint32_t attributes = AttributesFromFlags(entry.flags) & DOS_ATTRIBUTES_KEPT;
    if (attributes == 0) {
        return;
    }
    char text[DOS_ATTRIBUTE_TEXT_SIZE];
    int length = std::snprintf(text, sizeof text, "0x%x", attributes);
    if (fsetxattr(descriptor, DOS_ATTRIBUTE_NAME, text, (size_t)length, 0) != 0 &&
        errno != ENOTSUP) {
        FailWithSystemError("cannot keep the hidden and system attributes of " + Quote(shown));
    }
}

// The three times as the stub's SetFileTime leaves them. The file system holds what it can
// of a time, as it does for Wine: times before 1902 or after 2446 become its nearest.
void ApplyTimeStamp(int descriptor, const CatalogEntry& entry, const std::string& shown) {
    int64_t ticks = (int64_t)entry.timeStamp;
    if (ticks == TIME_LEFT_ALONE || ticks == TIME_LEFT_ALONE_TOO) {
        return;
    }
    if (!IsSettableTimeStamp(entry.timeStamp)) {
        Fail("the time stamp of " + Quote(shown) + " lies before 1601: the stub cannot set it");
    }
    struct timespec stamp;
    stamp.tv_sec = (time_t)(ticks / TICKS_PER_SECOND - UNIX_EPOCH_SECONDS);
    stamp.tv_nsec = (long)(ticks % TICKS_PER_SECOND * NANOSECONDS_PER_TICK);
    struct timespec times[2] = {stamp, stamp};
    if (futimens(descriptor, times) != 0) {
        FailWithSystemError("cannot set the time of " + Quote(shown));
    }
}

// The member's data into output, from the one read that sums its record: a stored member
// straight, a compressed one through an anonymous scratch file, expanded only once its bytes
// have been found whole.
void WriteData(TreeRun* run, const CatalogEntry& entry, FILE* output, const std::string& shown) {
    if (!(entry.flags & ENTRY_COMPRESSED)) {
        CopyCheckedRecord(run->archive, &run->cursor, output, shown);
        return;
    }
    FileHandle scratch = OpenScratchFile();
    CopyCheckedRecord(run->archive, &run->cursor, scratch.get(), shown);
    if (std::fflush(scratch.get()) != 0) {
        FailWithSystemError("cannot write a temporary file for " + Quote(shown));
    }
    SzddExpansion expansion = ExpandSzddRange(scratch.get(), 0, entry.packedSize, output);
    if (expansion.error != 0 || expansion.written != entry.expandedSize) {
        Fail("cannot expand " + Quote(shown) + " to its " + std::to_string(entry.expandedSize) +
             " bytes (libmspack error " + std::to_string(expansion.error) + ")");
    }
}

// The data, then the attributes and times on the open file, then read-only: the file is whole
// before it gets its name.
void FinishFile(const CatalogEntry& entry, FILE* output, const std::string& shown) {
    if (std::fflush(output) != 0) {
        FailWithSystemError("cannot write " + Quote(shown));
    }
    int descriptor = fileno(output);
    KeepDosAttributes(descriptor, entry, shown);
    ApplyTimeStamp(descriptor, entry, shown);
    struct stat status;
    if ((entry.flags & ENTRY_READONLY) &&
        (fstat(descriptor, &status) != 0 ||
         fchmod(descriptor, status.st_mode & ~WRITE_BITS & 07777) != 0)) {
        FailWithSystemError("cannot make " + Quote(shown) + " read-only");
    }
}

// A file that stands at the path in another letter case is replaced as the stub replaces it:
// deleted, and the member written under its own spelling.
void WriteFileMember(TreeRun* run, const CatalogEntry& entry, const Folder& folder,
                     const std::string& name, const std::string& shown) {
    FoundEntry found = FindEntry(&run->names, folder.descriptor, name, shown);
    if (found.kind == S_IFLNK) {
        RefuseLink(shown);
    }
    if (found.kind == S_IFDIR) {
        Fail("a folder stands where the file " + Quote(shown) + " is to be written");
    }
    PendingFile pending;
    CreatePendingFile(folder.descriptor, shown, &pending);
    WriteData(run, entry, pending.stream, shown);
    FinishFile(entry, pending.stream, shown);
    PlacePendingFile(&pending, name, shown);
    NoteEntryMade(&run->names, folder.descriptor, name);
    if (found.kind != 0 && found.name != name) {
        RemoveEntry(run, folder, found.name, shown);
    }
}

// A folder member; a file at its path is replaced, as a silent run of the stub does, and a
// folder already there is left as it is, in its own spelling. A folder's read-only flag is
// not applied: on Windows it keeps nothing out of the folder (and Wine ignores it).
void WriteFolderMember(TreeRun* run, const CatalogEntry& entry, const Folder& parent,
                       const std::string& name, const std::string& shown) {
    CopyCheckedRecord(run->archive, &run->cursor, nullptr, shown);
    FoundEntry found = FindEntry(&run->names, parent.descriptor, name, shown);
    if (found.kind == S_IFLNK) {
        RefuseLink(shown);
    }
    if (found.kind == S_IFDIR) {
        return;
    }
    if (found.kind != 0) {
        RemoveEntry(run, parent, found.name, shown);
    }
    Folder folder = MakeFolder(run, parent, name, shown);
    KeepDosAttributes(folder.descriptor, entry, shown);
}

} // namespace

void WriteMembers(const PackedArchive& archive, const std::string& directory, bool verbose) {
    // The stub makes the target folder on the way to its first member: an archive without
    // members leaves it as it was.
    if (archive.reader->header->entryCount == 0) {
        return;
    }
    GuardPendingFiles();
    TreeRun run{archive, directory, OpenRoot(directory), FolderNames(), StartRecordCursor(archive)};
    for (int32_t i = 0; i < archive.reader->header->entryCount; ++i) {
        const CatalogEntry& entry = archive.reader->catalogue[i];
        MemberPath path = FormMemberPath(archive, entry, directory);
        Folder parent = EnterParent(&run, path);
        if (entry.flags & ENTRY_DIRECTORY) {
            WriteFolderMember(&run, entry, parent, path.components.back(), path.shown);
        } else {
            WriteFileMember(&run, entry, parent, path.components.back(), path.shown);
        }
        if (verbose) {
            std::printf("%s\n", PrintableMemberName(archive, entry).c_str());
        }
    }
}
