// The builder's command line: what an archive is made from and what its header says.
// Parsing checks the grammar and the option values and converts the texts into the archive's
// code page; members are looked at later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stub_branding.h"

struct PackOptions {
    std::string stubPath;
    std::string outputPath;
    // The header's texts, in the archive's code page once parsed.
    std::string productLine;
    std::string versionLine;
    std::string parameters;
    std::string password;
    // Member names as given, in UTF-8 with backslashes, as PackMember::displayName holds
    // them; empty = the slot or the installer is unused.
    std::string infoMember;
    std::string infoJapaneseMember;
    std::string installerMember;
    uint16_t language = 0;
    uint32_t codePage = 0;
    // The zone whose local time the time stamps are stored in; empty = the machine's (TZ).
    std::string timeZone;
    // SOURCE_DATE_EPOCH: no time stamp is later than this; -1 = no limit.
    int64_t latestTime = -1;
    bool compress = false;
    bool precompressed = false;
    bool showHelp = false;
    std::vector<std::string> inputs;
    // The icon, version information and execution level put into the stub's resources.
    BrandingOptions branding;
};

// Fills the options from argv[1..argc-1] and SOURCE_DATE_EPOCH; throws a PackFailure on a
// malformed command line, a text the code page cannot hold or a password that the stub's -P
// cannot carry. With --help, showHelp is set and nothing else is required.
PackOptions ParsePackOptions(int argc, char** argv);
// The usage text printed for --help.
const char* DescribeUsage();
