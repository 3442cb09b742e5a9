// drovex-pack: builds a self-extracting file from a stub and files and folders on disk, and
// lists, verifies and extracts such files. The first argument may name the verb; without one
// the command line packs, as it always has. Every failure ends the run with one line on
// stderr and the exit status of its cause (see FailureCause).
#include <cstdio>
#include <cstring>
#include <exception>
#include <sys/stat.h>

#include "pack_commands.h"
#include "base/pack_failure.h"
#include "write/pack_options.h"

namespace {

const int VERB_ARGUMENTS = 2;
const char VERB_NAMES[] = "create, list, verify, extract";

void ReportFailure(const char* message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, message);
}

// A first word that is no option, no verb and no file on disk is a mistyped verb far more
// often than a missing input, so it is named as such.
void CheckFirstWord(const char* word) {
    struct stat status;
    if (word[0] == '-' || lstat(word, &status) == 0) {
        return;
    }
    FailUsage(Quote(word) + " is not a verb (" + VERB_NAMES + ")");
}

int RunVerb(int argc, char** argv) {
    if (argc <= 1) {
        std::fputs(DescribeUsage(), stderr);
        return CAUSE_USAGE;
    }
    const char* verb = argv[1];
    if (std::strcmp(verb, "create") == 0) {
        return RunCreate(argc, argv, VERB_ARGUMENTS);
    }
    if (std::strcmp(verb, "list") == 0) {
        return RunList(argc, argv, VERB_ARGUMENTS);
    }
    if (std::strcmp(verb, "verify") == 0) {
        return RunVerify(argc, argv, VERB_ARGUMENTS);
    }
    if (std::strcmp(verb, "extract") == 0) {
        return RunExtract(argc, argv, VERB_ARGUMENTS);
    }
    CheckFirstWord(verb);
    return RunCreate(argc, argv, 1);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return RunVerb(argc, argv);
    } catch (const PackFailure& failure) {
        ReportFailure(failure.what());
        return failure.cause;
    } catch (const std::exception& failure) {
        ReportFailure(failure.what());
    }
    return CAUSE_REFUSED;
}
