// drovex-pack verify: every check the stub makes at start-up, through its own walk, and the
// expansion of every compressed member; passes only an archive the stub would extract whole,
// and warns of an information text that the stub would show as an LZ stream.
#include <cstdio>

#include "archive_check.h"
#include "info_text.h"
#include "pack_commands.h"
#include "pack_failure.h"
#include "pack_options.h"
#include "packed_archive.h"
#include "reading_options.h"

namespace {

// An archive from elsewhere may extract whole and still show its reader an LZ stream.
void WarnOfCompressedInformation(const PackedArchive& archive) {
    std::string names;
    for (uint32_t slot : FindCompressedInformationSlots(archive)) {
        std::string name = Quote(ShowMemberName(
            archive, archive.reader->catalogue[archive.reader->header->infoIndex[slot]]));
        if (names.find(name) == std::string::npos) {
            names += (names.empty() ? "" : " and ") + name;
        }
    }
    if (!names.empty()) {
        std::fprintf(stderr,
                     "%s: warning: %s: the information text %s is compressed, so the stub shows "
                     "its LZ stream, not its text\n",
                     PROGRAM_NAME, Quote(archive.path).c_str(), names.c_str());
    }
}

} // namespace

int RunVerify(int argc, char** argv, int first) {
    ReadingOptions options = ParseReadingOptions(VERB_VERIFY, argc, argv, first);
    if (options.showHelp) {
        std::fputs(DescribeUsage(), stdout);
        return 0;
    }
    PackedArchive archive;
    OpenCheckedArchive(options.archivePath, options.codePage, &archive);
    WarnOfCompressedInformation(archive);
    int32_t count = archive.reader->header->entryCount;
    if (options.verbose) {
        for (int32_t i = 0; i < count; ++i) {
            std::printf("%s\n", ShowMemberName(archive, archive.reader->catalogue[i]).c_str());
        }
    }
    if (!options.quiet) {
        std::printf("%s: whole, %d member%s\n", options.archivePath.c_str(), count,
                    count == 1 ? "" : "s");
    }
    return 0;
}
