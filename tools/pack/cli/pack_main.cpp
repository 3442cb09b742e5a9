// drovex-pack: builds a self-extracting file from a stub and files and folders on disk, and
// lists, verifies and extracts such files. The first argument may name the verb; without one
// the command line packs, as it always has. Every failure ends the run with one line on
// stderr and a non-zero exit status.
#include <cstdio>
#include <cstring>
#include <exception>

#include "pack_commands.h"
#include "base/pack_failure.h"

namespace {

const int EXIT_FAILED = 1;
const int VERB_ARGUMENTS = 2;

void ReportFailure(const char* message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, message);
}

int RunVerb(int argc, char** argv) {
    const char* verb = argc > 1 ? argv[1] : "";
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
    return RunCreate(argc, argv, 1);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return RunVerb(argc, argv);
    } catch (const PackFailure& failure) {
        ReportFailure(failure.what());
    } catch (const std::exception& failure) {
        ReportFailure(failure.what());
    }
    return EXIT_FAILED;
}
