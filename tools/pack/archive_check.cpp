// The checks of a walked archive beyond the walk: indices, the folders the members need, and
// the expansion of every compressed member with libmspack into a sink that counts.
#include "archive_check.h"

#include <map>
#include <mspack.h>
#include <vector>

#include "archive/header_parser.h"
#include "code_page.h"
#include "pack_failure.h"
#include "szdd_check.h"

namespace {

enum PathKind { KIND_FILE, KIND_FOLDER };

std::string NameMember(const PackedArchive& archive, int32_t index) {
    return "member " + std::to_string(index + 1) + " " +
           Quote(ShowMemberName(archive, archive.reader->catalogue[index]));
}

std::string CheckIndices(const ArchiveHeader* header) {
    int32_t count = header->entryCount;
    if (header->installerIndex != NO_INDEX &&
        (header->installerIndex < 0 || header->installerIndex >= count)) {
        return "the header's installer index " + std::to_string(header->installerIndex) +
               " names no member";
    }
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        int32_t index = header->infoIndex[slot];
        if (index != NO_INDEX && (index < 0 || index >= count)) {
            return "the header's information text slot " + std::to_string(slot) +
                   " names no member (" + std::to_string(index) + ")";
        }
    }
    return std::string();
}

// The members written in their order into an empty folder, as Windows compares names: a
// member fails where one of its folders is a file written before, and a file fails where a
// folder stands at its path; a folder replaces a file.
std::string CheckFolders(const PackedArchive& archive) {
    std::map<std::u32string, PathKind> written;
    for (int32_t i = 0; i < archive.reader->header->entryCount; ++i) {
        const CatalogEntry& entry = archive.reader->catalogue[i];
        std::vector<std::string> components;
        if (!SplitMemberName(archive, entry, &components)) {
            return NameMember(archive, i) + ": its name holds a byte that code page " +
                   std::to_string(archive.codePage) + " does not define";
        }
        std::string path;
        for (size_t c = 0; c + 1 < components.size(); ++c) {
            path += (c == 0 ? "" : "/") + components[c];
            std::u32string folded = FoldLetterCase(path);
            auto found = written.find(folded);
            if (found != written.end() && found->second == KIND_FILE) {
                return NameMember(archive, i) + ": its folder " + Quote(path) +
                       " is a file member written before it";
            }
            written[folded] = KIND_FOLDER;
        }
        path += (components.size() == 1 ? "" : "/") + components.back();
        std::u32string folded = FoldLetterCase(path);
        bool isFolder = (entry.flags & ENTRY_DIRECTORY) != 0;
        auto found = written.find(folded);
        if (!isFolder && found != written.end() && found->second == KIND_FOLDER) {
            return NameMember(archive, i) + ": a folder stands at its path";
        }
        written[folded] = isFolder ? KIND_FOLDER : KIND_FILE;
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

bool SplitMemberName(const PackedArchive& archive, const CatalogEntry& entry,
                     std::vector<std::string>* components) {
    std::string utf8;
    if (!ConvertFromCodePage(entry.name, archive.codePage, &utf8)) {
        return false;
    }
    // In UTF-8 a separator byte is always a separator, whatever double-byte characters the
    // code page had around it.
    components->assign(1, std::string());
    for (char c : utf8) {
        if (c == '\\' || c == '/') {
            components->push_back(std::string());
        } else {
            components->back() += c;
        }
    }
    return true;
}

std::string CheckWalkedArchive(const PackedArchive& archive) {
    std::string failure = CheckIndices(archive.reader->header);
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
