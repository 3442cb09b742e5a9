// The builder's command line: what an archive is made from and what its header says.
// Parsing checks the grammar and the option values and converts the texts into the archive's
// code page; members are looked at later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/option_parser.h"
#include "pe/stub_branding.h"

// One input: a file or folder on disk, and the name it is stored under; empty = a file
// under its base name, a folder's contents under their names relative to it.
struct PackInput {
    std::string path;
    // UTF-8 with backslashes between components, as PackMember::displayName.
    std::string storedName;
};

// The --info-encoding that keeps the information texts' bytes as they are.
const char RAW_INFO_ENCODING[] = "raw";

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
    // The encoding of the information texts' files: empty = UTF-8, "raw" = stored as they are.
    std::string infoEncoding;
    uint16_t language = 0;
    uint32_t codePage = 0;
    // The zone whose local time the time stamps are stored in; empty = the machine's (TZ).
    std::string timeZone;
    // SOURCE_DATE_EPOCH: no time stamp is later than this; -1 = no limit.
    int64_t latestTime = -1;
    bool compress = false;
    bool precompressed = false;
    bool showHelp = false;
    bool showVersion = false;
    // -q: no notes and no progress line; -v: one line per member on stdout.
    bool quiet = false;
    bool verbose = false;
    // Shell patterns (fnmatch) of members left out, with their contents.
    std::vector<std::string> excludes;
    std::vector<PackInput> inputs;
    // The --files-from lists read (not standard input), and the --depfile to write.
    std::vector<std::string> inputLists;
    std::string depfilePath;
    // The icon, version information and execution level put into the stub's resources.
    BrandingOptions branding;
};

// Fills the options from argv[first..argc-1] and SOURCE_DATE_EPOCH; throws a PackFailure on a
// malformed command line, a text the code page cannot hold or a password that the stub's -P
// cannot carry. With --help or --version, that is set and nothing else is required. Without
// --stub the installed stub is taken when there is one.
PackOptions ParsePackOptions(int argc, char** argv, int first);
// create's options in the order of the help text: the packing options, the branding
// options, --help and --version.
const std::vector<OptionDeclaration>& CreateOptionDeclarations();
// The stub installed with this program (share/drovex/Drovex.exe beside its bin folder);
// empty when there is none.
std::string FindInstalledStub();
