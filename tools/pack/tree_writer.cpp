// The folder walk of extract: every component is opened relative to the one before it with
// O_NOFOLLOW, so a link planted inside the target folder cannot redirect a write.
#include "tree_writer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "archive/header_parser.h"
#include "archive_check.h"
#include "pack_failure.h"
#include "szdd_check.h"

namespace {

const size_t COPY_BUFFER_SIZE = 64 * 1024;
const mode_t FILE_MODE = 0666;
const mode_t FOLDER_MODE = 0777;
const mode_t WRITE_BITS = 0222;
const char TRAILING_DROPPED[] = ". ";
// Wine keeps hidden and system, which Unix permissions cannot carry, in this attribute as
// hexadecimal text, and reads them back from it.
const char DOS_ATTRIBUTE_NAME[] = "user.DOSATTRIB";
const uint32_t DOS_ATTRIBUTES_KEPT = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM;
const size_t DOS_ATTRIBUTE_TEXT_SIZE = 16;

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

// The kind of what stands at the name in the folder, the link itself not followed; 0 when
// nothing does.
mode_t LookAt(const Folder& folder, const std::string& name, const std::string& shown) {
    struct stat status;
    if (fstatat(folder.descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return status.st_mode & S_IFMT;
    }
    if (errno != ENOENT) {
        FailWithSystemError("cannot look at " + Quote(shown));
    }
    return 0;
}

Folder EnterFolder(const Folder& parent, const std::string& name, const std::string& shown) {
    mode_t kind = LookAt(parent, name, shown);
    if (kind == S_IFLNK) {
        RefuseLink(shown);
    }
    if (kind == 0 && mkdirat(parent.descriptor, name.c_str(), FOLDER_MODE) != 0 &&
        errno != EEXIST) {
        FailWithSystemError("cannot make the folder " + Quote(shown));
    }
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

// The folder that holds the member's last component, every folder on the way made.
Folder EnterParent(const Folder& root, const MemberPath& path, const std::string& directory) {
    Folder folder(dup(root.descriptor));
    if (folder.descriptor < 0) {
        FailWithSystemError("cannot open the folder " + Quote(directory));
    }
    std::string shown = directory;
    for (size_t i = 0; i + 1 < path.components.size(); ++i) {
        shown += "/" + path.components[i];
        folder = EnterFolder(folder, path.components[i], shown);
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

void CopyStoredData(const PackedArchive& archive, const CatalogEntry& entry, FILE* output,
                    const std::string& shown) {
    FILE* input = archive.file.get();
    if (fseeko(input, (off_t)entry.dataOffset, SEEK_SET) != 0) {
        FailWithSystemError("cannot read " + Quote(archive.path));
    }
    std::vector<unsigned char> buffer(COPY_BUFFER_SIZE);
    uint64_t remaining = MemberFileSize(&entry);
    while (remaining > 0) {
        size_t want = remaining < buffer.size() ? (size_t)remaining : buffer.size();
        if (std::fread(buffer.data(), 1, want, input) != want) {
            FailWithSystemError("cannot read " + Quote(archive.path));
        }
        if (std::fwrite(buffer.data(), 1, want, output) != want) {
            FailWithSystemError("cannot write " + Quote(shown));
        }
        remaining -= want;
    }
}

void WriteData(const PackedArchive& archive, const CatalogEntry& entry, FILE* output,
               const std::string& shown) {
    if (!(entry.flags & ENTRY_COMPRESSED)) {
        CopyStoredData(archive, entry, output, shown);
        return;
    }
    SzddExpansion expansion =
        ExpandSzddRange(archive.file.get(), entry.dataOffset, entry.packedSize, output);
    if (expansion.error != 0 || expansion.written != entry.expandedSize) {
        Fail("cannot expand " + Quote(shown) + " to its " + std::to_string(entry.expandedSize) +
             " bytes (libmspack error " + std::to_string(expansion.error) + ")");
    }
}

// The file written whole, then its times and its mode; removed again on any failure.
void WriteFileMember(const PackedArchive& archive, const CatalogEntry& entry, const Folder& folder,
                     const std::string& name, const std::string& shown) {
    mode_t kind = LookAt(folder, name, shown);
    if (kind == S_IFLNK) {
        RefuseLink(shown);
    }
    if (kind == S_IFDIR) {
        Fail("a folder stands where the file " + Quote(shown) + " is to be written");
    }
    if (kind != 0 && unlinkat(folder.descriptor, name.c_str(), 0) != 0) {
        FailWithSystemError("cannot replace " + Quote(shown));
    }
    int descriptor = openat(folder.descriptor, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FILE_MODE);
    if (descriptor < 0) {
        FailWithSystemError("cannot create " + Quote(shown));
    }
    FILE* output = fdopen(descriptor, "wb");
    if (output == nullptr) {
        close(descriptor);
        unlinkat(folder.descriptor, name.c_str(), 0);
        FailWithSystemError("cannot write " + Quote(shown));
    }
    try {
        WriteData(archive, entry, output, shown);
        if (std::fflush(output) != 0) {
            FailWithSystemError("cannot write " + Quote(shown));
        }
        KeepDosAttributes(fileno(output), entry, shown);
        struct timespec stamp = FileTimeToTimespec(entry.timeStamp);
        struct timespec times[2] = {stamp, stamp};
        if (futimens(fileno(output), times) != 0) {
            FailWithSystemError("cannot set the time of " + Quote(shown));
        }
        struct stat status;
        if ((entry.flags & ENTRY_READONLY) &&
            (fstat(fileno(output), &status) != 0 ||
             fchmod(fileno(output), status.st_mode & ~WRITE_BITS & 07777) != 0)) {
            FailWithSystemError("cannot make " + Quote(shown) + " read-only");
        }
    } catch (...) {
        std::fclose(output);
        unlinkat(folder.descriptor, name.c_str(), 0);
        throw;
    }
    if (std::fclose(output) != 0) {
        unlinkat(folder.descriptor, name.c_str(), 0);
        FailWithSystemError("cannot write " + Quote(shown));
    }
}

// A folder member; a file at its path is replaced, as a silent run of the stub does, and a
// folder already there is left as it is. A folder's read-only flag is not applied: on
// Windows it keeps nothing out of the folder (and Wine ignores it).
void WriteFolderMember(const CatalogEntry& entry, const Folder& parent, const std::string& name,
                       const std::string& shown) {
    mode_t kind = LookAt(parent, name, shown);
    if (kind == S_IFLNK) {
        RefuseLink(shown);
    }
    if (kind == S_IFDIR) {
        return;
    }
    if (kind != 0 && unlinkat(parent.descriptor, name.c_str(), 0) != 0) {
        FailWithSystemError("cannot replace " + Quote(shown));
    }
    Folder folder = EnterFolder(parent, name, shown);
    KeepDosAttributes(folder.descriptor, entry, shown);
}

} // namespace

void WriteMembers(const PackedArchive& archive, const std::string& directory, bool verbose) {
    Folder root = OpenRoot(directory);
    for (int32_t i = 0; i < archive.reader->header->entryCount; ++i) {
        const CatalogEntry& entry = archive.reader->catalogue[i];
        MemberPath path = FormMemberPath(archive, entry, directory);
        Folder parent = EnterParent(root, path, directory);
        if (entry.flags & ENTRY_DIRECTORY) {
            WriteFolderMember(entry, parent, path.components.back(), path.shown);
        } else {
            WriteFileMember(archive, entry, parent, path.components.back(), path.shown);
        }
        if (verbose) {
            std::printf("%s\n", ShowMemberName(archive, entry).c_str());
        }
    }
}
