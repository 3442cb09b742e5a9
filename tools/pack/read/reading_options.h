// The command lines of the verbs that read an archive (list, verify, extract): the packed
// file, and the few options each of them takes.
#pragma once

#include <cstdint>
#include <string>

enum ReadingVerb { VERB_LIST, VERB_VERIFY, VERB_EXTRACT };

struct ReadingOptions {
    std::string archivePath;
    // extract: the folder written below (-C).
    std::string directory;
    // The ANSI code page the names are read in, as on the Windows that extracts.
    uint32_t codePage = 0;
    // list and extract: the zone whose local time the stored time stamps are; empty = TZ.
    std::string timeZone;
    // extract: the password a protected archive needs, as -P gives it to the stub, from
    // --password, --password-file or DROVEX_PASSWORD; passwordSource names which.
    std::string password;
    std::string passwordSource;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    bool showHelp = false;
};

// Parses argv[first..argc-1] for the verb; throws a PackFailure for an option the verb does
// not take, a missing value, no ARCHIVE or more than one, or extract without -C.
ReadingOptions ParseReadingOptions(ReadingVerb verb, int argc, char** argv, int first);
// The verb's own help: its usage, what it does and the options it takes.
std::string DescribeReadingUsage(ReadingVerb verb);
