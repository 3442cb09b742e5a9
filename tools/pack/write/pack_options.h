// The builder's command line: what an archive is made from and what its header says.
// Parsing checks the grammar and the option values and converts the texts into the archive's
// code page; members are looked at later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/option_parser.h"
#include "pe/stub_branding.h"

// How an input was given, which decides its stored name.
enum InputKind {
    // An INPUT: a file under its base name, a folder's contents under their names relative
    // to it.
    INPUT_PLAIN,
    // --add PATH=STORED: under the stored name, a folder's contents below it.
    INPUT_RENAMED,
    // A path read from a --files-from list: under its own path, a folder's contents below it
    // (a folder already packed with its contents is not packed twice).
    INPUT_LISTED,
    // The --files-from list itself, until the command line has been read (path = the list).
    INPUT_LIST_FILE
};

// One input: a file or folder on disk, and the name it is stored under.
struct PackInput {
    std::string path;
    // UTF-8 with backslashes between components, as PackMember::displayName; empty for a
    // plain input, or a listed path that names the current directory.
    std::string storedName;
    InputKind kind = INPUT_PLAIN;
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
    // Where the password came from, for messages: --password, --password-file or the
    // environment; empty = none was given.
    std::string passwordSource;
    // Member names in UTF-8 with backslashes (given with / or \), as PackMember::displayName
    // holds them; empty = the slot or the installer is unused.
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
    // --progress: the progress line also when stderr is no terminal, one line every few
    // seconds.
    bool progress = false;
    // Shell patterns (fnmatch) of members left out, with their contents; a backslash in a
    // pattern is a separator, kept as '/'.
    std::vector<std::string> excludes;
    // --exclude-vcs: the folders and files of version control systems left out.
    bool excludeVcs = false;
    // --null: the --files-from lists end each path with a NUL byte, not a newline.
    bool nulSeparated = false;
    // --strip-components: leading components dropped from the stored names of plain and
    // listed inputs' members; a member with no more components is left out.
    size_t stripComponents = 0;
    std::vector<PackInput> inputs;
    // The --files-from and --exclude-from lists read (not standard input), and the --depfile
    // to write.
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
// Where FindInstalledStub looks; empty when this program's own path is unknown.
std::string InstalledStubPlace();
