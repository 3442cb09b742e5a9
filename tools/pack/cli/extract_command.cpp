// drovex-pack extract: the archive verified as verify does, the password settled as the
// stub's -P settles it, then every member written below the folder.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "archive/password.h"
#include "read/archive_check.h"
#include "base/code_page.h"
#include "pack_commands.h"
#include "base/pack_failure.h"
#include "read/packed_archive.h"
#include "read/reading_options.h"
#include "read/tree_writer.h"

namespace {

void SettlePassword(const PackedArchive& archive, const ReadingOptions& options) {
    const ArchiveHeader* header = archive.reader->header;
    if (header->password[0] == 0) {
        return;
    }
    if (options.password.empty()) {
        Fail(Quote(options.archivePath) + " is protected by a password; give it with " +
             "--password, --password-file or DROVEX_PASSWORD");
    }
    std::string candidate = ConvertToCodePage(options.password, archive.codePage,
                                              "the password of " + options.passwordSource);
    if (!CheckPassword(header, candidate.c_str())) {
        Fail("the password of " + options.passwordSource + " is not the password of " +
             Quote(options.archivePath));
    }
}

} // namespace

int RunExtract(int argc, char** argv, int first) {
    ReadingOptions options = ParseReadingOptions(VERB_EXTRACT, argc, argv, first);
    if (options.showHelp) {
        std::fputs(DescribeReadingUsage(VERB_EXTRACT).c_str(), stdout);
        return 0;
    }
    // The stored local times are turned into UTC in --timezone, or in this run's TZ.
    if (!options.timeZone.empty()) {
        setenv("TZ", options.timeZone.c_str(), 1);
    }
    tzset();
    PackedArchive archive;
    OpenCheckedArchive(options.archivePath, options.codePage, &archive);
    SettlePassword(archive, options);
    WriteMembers(archive, options.directory, options.verbose);
    return 0;
}
