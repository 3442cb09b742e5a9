// drovex-pack create: the options, then the archive builder.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "write/archive_builder.h"
#include "pack_commands.h"
#include "base/pack_failure.h"
#include "write/pack_options.h"

int RunCreate(int argc, char** argv, int first) {
    PackOptions options = ParsePackOptions(argc, argv, first);
    if (options.showHelp) {
        std::fputs(DescribeUsage(), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("%s %s\n", PROGRAM_NAME, DROVEX_VERSION);
        return 0;
    }
    SetNotesQuiet(options.quiet);
    // Time stamps are stored in the local time of --timezone, or of this run's TZ.
    if (!options.timeZone.empty()) {
        setenv("TZ", options.timeZone.c_str(), 1);
    }
    tzset();
    BuildArchive(options);
    return 0;
}
