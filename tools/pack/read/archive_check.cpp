// The checks of a walked archive beyond the walk: indices, time stamps, the folders the
// members need, and the expansion of every compressed member with libmspack into a sink that
// counts.
#include "archive_check.h"

#include <map>
#include <mspack.h>
#include <vector>

#include "archive/archive_rules.h"
#include "archive/header_parser.h"
#include "archive/member_name.h"
#include "base/code_page.h"
#include "base/pack_failure.h"
#include "lz/szdd_check.h"

namespace {

std::string NameMember(const PackedArchive& archive, int32_t index) {
    return "member " + std::to_string(index + 1) + " " +
           Quote(ShowMemberName(archive, archive.reader->catalogue[index]));
}

// An installer index the stub takes for no installer is refused unless it is -1, the one
// that says so; a folder as the installer would leave -I waiting on a file-manager window.
std::string CheckIndices(const PackedArchive& archive) {
    const ArchiveHeader* header = archive.reader->header;
    int32_t count = header->entryCount;
    int32_t installer = header->installerIndex;
    if (installer != NO_INDEX && !NamesInstaller(archive.reader)) {
        if (installer >= 0 && installer < count) {
            return "the header's installer index " + std::to_string(installer) + " names " +
                   NameMember(archive, installer) + ", a folder";
        }
        return "the header's installer index " + std::to_string(installer) + " names no member";
    }
    return std::string();
}

// The platform refuses to set a time stamp of 2^63 or more, after the member is written.
std::string CheckTimeStamps(const PackedArchive& archive) {
    for (int32_t i = 0; i < archive.reader->header->entryCount; ++i) {
        // A folder member gets no time stamp.
        const CatalogEntry& entry = archive.reader->catalogue[i];
        uint64_t stamp = entry.timeStamp;
        if (!(entry.flags & ENTRY_DIRECTORY) && !IsSettableTimeStamp(stamp)) {
            return NameMember(archive, i) + ": its time stamp " + std::to_string(stamp) +
                   " (in UTC) is one that Windows cannot set";
        }
    }
    return std::string();
}

// The members written in their order into an empty folder, as Windows compares names.
std::string CheckFolders(const PackedArchive& archive) {
    WrittenPaths written;
    for (int32_t i = 0; i < archive.reader->header->entryCount; ++i) {
        const CatalogEntry& entry = archive.reader->catalogue[i];
        std::vector<std::string> components;
        if (!SplitMemberName(archive, entry, &components)) {
            return NameMember(archive, i) + ": its name holds a byte that code page " +
                   std::to_string(archive.codePage) + " does not define";
        }
        std::string failure = WritePath(&written, components, (entry.flags & ENTRY_DIRECTORY) != 0);
        if (!failure.empty()) {
            return NameMember(archive, i) + ": " + failure;
        }
    }
    return std::string();
}

// Each compressed stream judged by the stub's rules: the standard header stating the
// record's size, and an expansion to exactly that many bytes.
std::string CheckExpansions(const PackedArchive& archive) {
    for (int32_t i = 0; i < archive.reader->header->entryCount; ++i) {
        const CatalogEntry& entry = archive.reader->catalogue[i];
        if ((entry.flags & ENTRY_DIRECTORY) || !(entry.flags & ENTRY_COMPRESSED)) {
            continue;
        }
        SzddCheck check = CheckSzddRange(archive.file.get(), entry.dataOffset, entry.packedSize,
                                         entry.expandedSize);
        if (!IsWholeSzdd(check)) {
            return NameMember(archive, i) + ": " +
                   DescribeSzddFault(check, entry.expandedSize, "its record");
        }
    }
    return std::string();
}

} // namespace

std::vector<std::string> SplitWindowsPath(const std::string& utf8) {
    // In UTF-8 a backslash byte is always a separator, whatever double-byte characters the
    // code page had around it.
    std::vector<std::string> components;
    size_t start = 0;
    for (;;) {
        size_t end = utf8.find('\\', start);
        size_t stop = end == std::string::npos ? utf8.size() : end;
        const char* first = utf8.data() + start;
        components.emplace_back(first, DropTrailingDotsAndBlanks(first, utf8.data() + stop));
        if (end == std::string::npos) {
            return components;
        }
        start = end + 1;
    }
}

std::u32string FoldWindowsPath(const std::string& utf8) {
    std::vector<std::string> components = SplitWindowsPath(utf8);
    std::string kept = components[0];
    for (size_t i = 1; i < components.size(); ++i) {
        kept += "\\" + components[i];
    }
    return FoldLetterCase(kept);
}

bool SplitMemberName(const PackedArchive& archive, const CatalogEntry& entry,
                     std::vector<std::string>* components) {
    std::string utf8;
    if (!ConvertFromCodePage(entry.name, archive.codePage, &utf8)) {
        return false;
    }
    *components = SplitWindowsPath(utf8);
    return true;
}

std::string WritePath(WrittenPaths* written, const std::vector<std::string>& components,
                      bool isFolder) {
    std::string path;
    for (size_t c = 0; c + 1 < components.size(); ++c) {
        path += (c == 0 ? "" : "\\") + components[c];
        std::u32string folded = FoldWindowsPath(path);
        auto found = written->kinds.find(folded);
        if (found != written->kinds.end() && found->second == KIND_FILE) {
            return "its folder " + Quote(path) + " is a file member written before it";
        }
        written->kinds[folded] = KIND_FOLDER;
    }
    path += (components.size() == 1 ? "" : "\\") + components.back();
    std::u32string folded = FoldWindowsPath(path);
    auto found = written->kinds.find(folded);
    if (!isFolder && found != written->kinds.end() && found->second == KIND_FOLDER) {
        return "a folder stands at its path";
    }
    written->kinds[folded] = isFolder ? KIND_FOLDER : KIND_FILE;
    return std::string();
}

std::string CheckWalkedArchive(const PackedArchive& archive) {
    std::string failure = CheckIndices(archive);
    if (failure.empty()) {
        failure = CheckTimeStamps(archive);
    }
    if (failure.empty()) {
        failure = CheckFolders(archive);
    }
    if (failure.empty()) {
        failure = CheckExpansions(archive);
    }
    return failure;
}

void OpenCheckedArchive(const std::string& path, uint32_t codePage, PackedArchive* archive) {
    OpenPackedArchive(path, codePage, STAMPS_TO_UTC, archive);
    if (!archive->whole) {
        Fail(Quote(path) + " is broken: " + DescribeWalkFailure(*archive));
    }
    std::string failure = CheckWalkedArchive(*archive);
    if (!failure.empty()) {
        Fail(Quote(path) + " would not extract completely: " + failure);
    }
}
