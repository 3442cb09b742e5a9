// drovex-pack: builds a self-extracting file from a stub and files and folders on disk.
// Every failure ends the run with one line on stderr and a non-zero exit status.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "archive_builder.h"
#include "pack_failure.h"
#include "pack_options.h"

namespace {

const int EXIT_FAILED = 1;

void ReportFailure(const char* message) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, message);
}

} // namespace

int main(int argc, char** argv) {
    try {
        PackOptions options = ParsePackOptions(argc, argv);
        if (options.showHelp) {
            std::fputs(DescribeUsage(), stdout);
            return 0;
        }
        // Time stamps are stored in the local time of --timezone, or of this run's TZ.
        if (!options.timeZone.empty()) {
            setenv("TZ", options.timeZone.c_str(), 1);
        }
        tzset();
        BuildArchive(options);
        return 0;
    } catch (const PackFailure& failure) {
        ReportFailure(failure.what());
    } catch (const std::exception& failure) {
        ReportFailure(failure.what());
    }
    return EXIT_FAILED;
}
