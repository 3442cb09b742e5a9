// drovex-pack verify: every check the stub makes at start-up, through its own walk, and the
// expansion of every compressed member; passes only an archive the stub would extract whole,
// and warns of an information text that the stub would show as an LZ stream.
#include <cstdio>

#include "archive/archive_layout.h"
#include "read/archive_check.h"
#include "write/info_text.h"
#include "pack_commands.h"
#include "base/pack_failure.h"
#include "read/packed_archive.h"
#include "read/reading_options.h"
#include "read/signature_check.h"
#include "read/stub_marks.h"

namespace {

// An archive from elsewhere may extract whole and still show its reader an LZ stream.
void WarnOfCompressedInformation(const PackedArchive& archive) {
    std::string names;
    int32_t named = 0;
    int32_t last = NO_INDEX;
    for (uint32_t slot : FindCompressedInformationSlots(archive)) {
        int32_t index = archive.reader->header->infoIndex[slot];
        if (index != last) {
            names += (named == 0 ? "" : " and ") +
                     Quote(ShowMemberName(archive, archive.reader->catalogue[index]));
            ++named;
        }
        last = index;
    }
    if (named == 0) {
        return;
    }
    bool several = named > 1;
    std::fprintf(stderr,
                 "%s: warning: %s: the information %s %s %s compressed, so the stub shows %s\n",
                 PROGRAM_NAME, Quote(archive.path).c_str(), several ? "texts" : "text",
                 names.c_str(), several ? "are" : "is",
                 several ? "their LZ streams, not their texts" : "its LZ stream, not its text");
}

// The stub counts an information slot that names no member as unset: the archive extracts
// whole, and its reader sees no text where its builder may have meant one.
void WarnOfInformationSlotsNamingNoMember(const PackedArchive& archive) {
    const ArchiveHeader* header = archive.reader->header;
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        int32_t index = header->infoIndex[slot];
        if (index != NO_INDEX && (index < 0 || index >= header->entryCount)) {
            std::fprintf(stderr,
                         "%s: warning: %s: the header's information text slot %u names no "
                         "member (%d), so the stub shows no text for it\n",
                         PROGRAM_NAME, Quote(archive.path).c_str(), slot, index);
        }
    }
}

} // namespace

int RunVerify(int argc, char** argv, int first) {
    ReadingOptions options = ParseReadingOptions(VERB_VERIFY, argc, argv, first);
    if (options.showHelp) {
        std::fputs(DescribeReadingUsage(VERB_VERIFY).c_str(), stdout);
        return 0;
    }
    PackedArchive archive;
    OpenCheckedArchive(options.archivePath, options.codePage, &archive);
    SignatureFacts signature = ReadSignature(archive);
    std::string misplaced = FindSignatureMisplacement(archive, signature);
    if (!misplaced.empty()) {
        Fail(Quote(options.archivePath) + " is signed, but " + misplaced);
    }
    WarnOfCompressedInformation(archive);
    WarnOfInformationSlotsNamingNoMember(archive);
    int32_t count = archive.reader->header->entryCount;
    if (options.verbose) {
        for (int32_t i = 0; i < count; ++i) {
            std::printf("%s\n", PrintableMemberName(archive, archive.reader->catalogue[i]).c_str());
        }
        std::printf("%s: an install run ends with %s\n",
                    EscapeControlBytes(options.archivePath).c_str(),
                    ReadStubMarks(archive).installerExitCode
                        ? "the installer's exit code (marked by --installer-exit-code)"
                        : "0 once the installer has run (no installer exit code mark)");
    }
    if (!options.quiet) {
        std::printf("%s: whole, %d member%s; signature: %s\n",
                    EscapeControlBytes(options.archivePath).c_str(), count, count == 1 ? "" : "s",
                    DescribeSignature(archive, signature).c_str());
    }
    return 0;
}
