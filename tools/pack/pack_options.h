// The builder's command line: what an archive is made from and what its header says.
// Parsing only checks the grammar and the option values; members are looked at later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackOptions {
    std::string stubPath;
    std::string outputPath;
    std::string productLine;
    std::string versionLine;
    std::string parameters;
    std::string password;
    // Stored member names (backslashes); empty = the slot or the installer is unused.
    std::string infoMember;
    std::string infoJapaneseMember;
    std::string installerMember;
    uint16_t language = 0;
    bool compress = false;
    bool precompressed = false;
    bool showHelp = false;
    std::vector<std::string> inputs;
};

// Fills the options from argv[1..argc-1]; throws a PackFailure on a malformed command line.
// With --help, showHelp is set and nothing else is required.
PackOptions ParsePackOptions(int argc, char** argv);
// The usage text printed for --help.
const char* DescribeUsage();
