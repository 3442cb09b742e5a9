// drovex-pack verify: every check the stub makes at start-up, through its own walk, and the
// expansion of every compressed member; passes only an archive the stub would extract whole.
#include <cstdio>

#include "archive_check.h"
#include "pack_commands.h"
#include "pack_failure.h"
#include "pack_options.h"
#include "packed_archive.h"
#include "reading_options.h"

int RunVerify(int argc, char** argv, int first) {
    ReadingOptions options = ParseReadingOptions(VERB_VERIFY, argc, argv, first);
    if (options.showHelp) {
        std::fputs(DescribeUsage(), stdout);
        return 0;
    }
    PackedArchive archive;
    OpenCheckedArchive(options.archivePath, options.codePage, &archive);
    int32_t count = archive.reader->header->entryCount;
    if (options.verbose) {
        for (int32_t i = 0; i < count; ++i) {
            std::printf("%s\n", PrintableMemberName(archive, archive.reader->catalogue[i]).c_str());
        }
    }
    if (!options.quiet) {
        std::printf("%s: whole, %d member%s\n", EscapeControlBytes(options.archivePath).c_str(),
                    count, count == 1 ? "" : "s");
    }
    return 0;
}
