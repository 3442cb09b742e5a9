// The packing options of create, declared with their help, and parsing create's command line
// (these, the branding options, --help and --version) into PackOptions.
#include "pack_options.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_layout.h"
#include "base/code_page.h"
#include "base/option_parser.h"
#include "base/option_values.h"
#include "base/pack_failure.h"
#include "base/password_source.h"
#include "pe/stub_branding.h"
#include "write/input_list.h"

namespace {

const uint32_t MAX_LANGUAGE = 0xFFFF;
// Any number of 18 digits is below the largest int64_t, about 9.2e18, so the conversion in
// ReadLatestTime cannot overflow.
const size_t MAX_EPOCH_DIGITS = 18;
const size_t MAX_STRIP_DIGITS = 4;
// The stub's -P takes every byte above the blank; anything at or below it ends the value.
const unsigned char LAST_BLANK_BYTE = 0x20;
const char EPOCH_VARIABLE[] = "SOURCE_DATE_EPOCH";
const char STANDARD_INPUT_NAME[] = "-";
const char SELF_EXECUTABLE[] = "/proc/self/exe";
const char ADD_SEPARATOR = '=';

// The codes of the packing options that have no short letter.
enum PackingOption {
    // The numbering starts at FIRST_LONG_OPTION_CODE because options with a short form use their
    // letter as the code, such as 'o', and both kinds meet in the same switch.
    OPTION_STUB = FIRST_LONG_OPTION_CODE,
    OPTION_PRODUCT,
    OPTION_VERSION_LINE,
    OPTION_INFO,
    OPTION_INFO_JAPANESE,
    OPTION_INFO_ENCODING,
    OPTION_LANGUAGE,
    OPTION_INSTALLER,
    OPTION_PARAMETERS,
    OPTION_PASSWORD,
    OPTION_PASSWORD_FILE,
    OPTION_CODE_PAGE,
    OPTION_TIME_ZONE,
    OPTION_COMPRESS,
    OPTION_PRECOMPRESSED,
    OPTION_EXCLUDE,
    OPTION_EXCLUDE_FROM,
    OPTION_EXCLUDE_VCS,
    OPTION_FILES_FROM,
    OPTION_STRIP_COMPONENTS,
    OPTION_ADD,
    OPTION_PROGRESS,
    OPTION_VERSION,
    OPTION_DEPFILE
};

// What an archive is made from and what its header says, in the order of the help text.
const OptionDeclaration PACKING_OPTIONS[] = {
    {"stub", 0, "STUB", OPTION_STUB,
     "the stub executable to copy in front of the archive (default:\n"
     "the stub installed with drovex-pack)"},
    {"output", 'o', "OUT", 'o',
     "the self-extracting file to write; - writes it to standard\n"
     "output (not onto a terminal), -v's lines then on stderr"},
    {"product", 0, "TEXT", OPTION_PRODUCT, "product line shown by the main dialog"},
    {"version-line", 0, "TEXT", OPTION_VERSION_LINE, "version line shown by the main dialog"},
    {"info", 0, "MEMBER", OPTION_INFO,
     "information text (default slot), a stored name such as\n"
     "readme.txt or docs\\readme.txt (/ separates as \\ does)"},
    {"info-ja", 0, "MEMBER", OPTION_INFO_JAPANESE,
     "information text for the Japanese slot\n"
     "Both are stored as the stub shows them, never compressed:\n"
     "converted from UTF-8 into --codepage (a byte-order mark\n"
     "dropped, a character it cannot hold is an error), each bare\n"
     "LF made CR LF; the stub shows at most 32767 bytes of a text\n"
     "over 32768"},
    {"info-encoding", 0, "NAME", OPTION_INFO_ENCODING,
     "the encoding of both information files when it is not UTF-8\n"
     "(any name iconv knows, such as UTF-16 or SHIFT_JIS); raw\n"
     "stores their bytes as they are, unconverted"},
    {"language", 0, "N", OPTION_LANGUAGE,
     "language field, 0..65535 (0 = the user's locale chooses)"},
    {"installer", 0, "MEMBER", OPTION_INSTALLER, "the member started by an install run"},
    {"parameters", 0, "TEXT", OPTION_PARAMETERS, "the installer's command-line parameters"},
    {"password", 0, "TEXT", OPTION_PASSWORD,
     "password of at most 16 bytes in the code page, without blanks\n"
     "or control characters, which -P cannot carry (empty = none);\n"
     "every user of the machine can read a command line (ps)"},
    {"password-file", 0, "FILE", OPTION_PASSWORD_FILE,
     "the password is the first line of FILE (- = stdin), its line\n"
     "end dropped; without either, DROVEX_PASSWORD when it is set"},
    {"codepage", 0, "N", OPTION_CODE_PAGE,
     "the ANSI code page of the Windows that extracts the archive\n"
     "(default 1252; 932 for Japanese): names, product and version\n"
     "lines, parameters and information texts are converted into it\n"
     "from UTF-8, and a character it cannot hold is an error, as is\n"
     "a name character that it stores as a separator (932: yen)"},
    {"timezone", 0, "ZONE", OPTION_TIME_ZONE,
     "the zone whose local time is stored (default: TZ, the\n"
     "machine's), such as Europe/Berlin or UTC"},
    {"compress", 0, nullptr, OPTION_COMPRESS,
     "store file members LZ-compressed where that is smaller\n"
     "(information texts stay stored)"},
    {"precompressed", 0, nullptr, OPTION_PRECOMPRESSED,
     "store input files that already are in the LZ format (made\n"
     "by another compressor) as compressed members, as they are,\n"
     "once each has been expanded to check that it is whole (not\n"
     "for an information text)"},
    {"exclude", 0, "PATTERN", OPTION_EXCLUDE,
     "leave out members whose stored path or name matches the shell\n"
     "pattern, a folder with its contents; repeatable. / and \\ both\n"
     "separate, and letter case is ignored, as Windows compares\n"
     "names"},
    {"exclude-from", 0, "FILE", OPTION_EXCLUDE_FROM,
     "read more patterns from FILE, one a line (- = stdin)"},
    {"exclude-vcs", 0, nullptr, OPTION_EXCLUDE_VCS,
     "leave out what version control keeps beside the files, as tar\n"
     "does: .git, .svn, .hg, CVS and the like, and their ignore files"},
    {"files-from", 0, "FILE", OPTION_FILES_FROM,
     "read more INPUTs from FILE, one path a line (- = stdin), each\n"
     "stored under its own path relative to the current folder\n"
     "(a leading / dropped), a folder with its contents below it"},
    {"null", '0', nullptr, '0',
     "the --files-from lists end each path with a NUL byte, as\n"
     "find -print0 writes them, so a path may hold a newline"},
    {"strip-components", 0, "N", OPTION_STRIP_COMPONENTS,
     "drop N leading components from the stored names of the\n"
     "INPUTs' and the listed paths' members; shorter ones are left\n"
     "out"},
    {"add", 0, "PATH=STORED", OPTION_ADD,
     "store the file or folder PATH under the name STORED (split at\n"
     "the last =, so a PATH may hold one); an INPUT is always a path"},
    {"depfile", 0, "FILE", OPTION_DEPFILE,
     "write a Make rule naming every file and folder read to FILE"},
    {"quiet", 'q', nullptr, 'q', "no notes and no progress line"},
    {"verbose", 'v', nullptr, 'v', "one line per member on stdout"},
    {"progress", 0, nullptr, OPTION_PROGRESS,
     "the progress line on stderr also when that is no terminal\n"
     "(a line every few seconds, for logs), and also with -q; on a\n"
     "terminal it is shown anyway, redrawn in place, with the rate\n"
     "and the time left once the pack has run a few seconds"},
};

// Kept apart from the packing options so that CreateOptionDeclarations can put the branding
// options between the two.
const OptionDeclaration CLOSING_OPTIONS[] = {
    {"help", 'h', nullptr, 'h', "show this text"},
    {"version", 0, nullptr, OPTION_VERSION, "show the version"},
};

uint16_t ParseLanguage(const std::string& text) {
    // The limit of five characters keeps the sum below from overflowing: 99999 still fits in 32
    // bits and is then refused by the range check. Leading zeros are accepted, so "00007" is 7.
    if (text.empty() || text.size() > 5) {
        FailUsage("--language needs a number from 0 to 65535, not " + Quote(text));
    }
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            FailUsage("--language needs a number from 0 to 65535, not " + Quote(text));
        }
        value = value * 10 + (uint32_t)(c - '0');
    }
    if (value > MAX_LANGUAGE) {
        FailUsage("--language needs a number from 0 to 65535, not " + Quote(text));
    }
    return (uint16_t)value;
}

// An iconv name, or raw.
std::string ParseInfoEncoding(const std::string& value) {
    try {
        // raw asks for no conversion, so it is not looked up as an encoding. Any other name is
        // checked now, while the command line is parsed, and not first when an information text is
        // converted.
        if (value != RAW_INFO_ENCODING) {
            CheckEncodingKnown(value, "--info-encoding");
        }
    } catch (const PackFailure& failure) {
        RefuseAsUsage(failure);
    }
    return value;
}

// The upper limit for stored time stamps, in seconds since 1970. An unset or empty variable gives
// -1, no limit; a given value cannot be mistaken for that, as a minus sign fails the digit check.
int64_t ReadLatestTime() {
    const char* value = std::getenv(EPOCH_VARIABLE);
    if (value == nullptr || *value == 0) {
        return -1;
    }
    std::string text = value;
    // The length is judged first and carried through the loop, so digits ends up true only for
    // text that is short enough and holds nothing but digits.
    bool digits = text.size() <= MAX_EPOCH_DIGITS;
    for (char c : text) {
        digits = digits && c >= '0' && c <= '9';
    }
    if (!digits) {
        Fail(std::string(EPOCH_VARIABLE) + " must be a count of seconds since 1970, not " +
             Quote(text));
    }
    return std::stoll(text);
}

// The text option that the code selects, or null for a code that is not one.
std::string* FindTextOption(PackOptions* options, int code) {
    // These options take their value as it stands, so ApplyOption can store it through the
    // returned pointer without a case of its own for each. Given twice, the later value replaces
    // the earlier one.
    switch (code) {
    case OPTION_STUB:
        return &options->stubPath;
    case 'o':
        return &options->outputPath;
    case OPTION_PRODUCT:
        return &options->productLine;
    case OPTION_VERSION_LINE:
        return &options->versionLine;
    case OPTION_PARAMETERS:
        return &options->parameters;
    case OPTION_INFO:
        return &options->infoMember;
    case OPTION_INFO_JAPANESE:
        return &options->infoJapaneseMember;
    case OPTION_INSTALLER:
        return &options->installerMember;
    case OPTION_DEPFILE:
        return &options->depfilePath;
    }
    return nullptr;
}

// An INPUT names a path as it stands; a lone "-" is not standard input here.
void AddInput(PackOptions* options, const std::string& path) {
    if (path == STANDARD_INPUT_NAME) {
        FailUsage("the INPUT '-' is not read from standard input; use --files-from - for a " +
                  std::string("list of paths, or ./- for a file of that name"));
    }
    options->inputs.push_back(PackInput{path, ""});
}

// A pattern matches names with '/' between components, whichever separator it was given with.
std::string StoredPattern(const std::string& pattern) {
    std::string stored = pattern;
    std::replace(stored.begin(), stored.end(), '\\', '/');
    return stored;
}

// One pattern a line; empty lines are skipped.
void AddExcludesFrom(PackOptions* options, const std::string& listPath) {
    bool standardInput = listPath == STANDARD_INPUT_NAME;
    // A list with a name is recorded in inputLists, as ReadInputLists does for the lists of
    // inputs; standard input has no path to record.
    if (!standardInput) {
        options->inputLists.push_back(listPath);
    }
    FILE* list = standardInput ? stdin : std::fopen(listPath.c_str(), "r");
    if (list == nullptr) {
        FailWithSystemError("cannot open the list of patterns " + Quote(listPath));
    }
    std::string line;
    int c = 0;
    // c is an int so that EOF stays distinct from the byte 0xFF. Only the line feed ends a
    // pattern: blanks at either end of a line, and a carriage return before the line feed, remain
    // part of it.
    while ((c = std::fgetc(list)) != EOF) {
        if (c != '\n') {
            line += (char)c;
            continue;
        }
        if (!line.empty()) {
            options->excludes.push_back(StoredPattern(line));
        }
        line.clear();
    }
    // The error state is taken before the close, after which the FILE must not be used. Standard
    // input is left open, as it was not opened here.
    bool failed = std::ferror(list) != 0;
    if (!standardInput) {
        std::fclose(list);
    }
    if (failed) {
        FailWithSystemError("cannot read the list of patterns " + Quote(listPath));
    }
    // The last line may lack its line feed, and its pattern counts all the same.
    if (!line.empty()) {
        options->excludes.push_back(StoredPattern(line));
    }
}

// A member named with / is the member named with \.
void UseBackslashes(std::string* name) {
    std::replace(name->begin(), name->end(), '/', '\\');
}

// The lists are read once the whole command line is known, so that --null applies to every
// list wherever it is given; their paths take the lists' places among the inputs.
void ReadInputLists(PackOptions* options) {
    // Built anew in order: the inputs a, a list naming x and y, and b become a, x, y, b. The order
    // matters because members are collected in the order of the inputs.
    std::vector<PackInput> inputs;
    for (const PackInput& input : options->inputs) {
        if (input.kind == INPUT_LIST_FILE) {
            if (input.path != STANDARD_INPUT_NAME) {
                options->inputLists.push_back(input.path);
            }
            // nulSeparated has its final value by now, which it would not have if the list were
            // read where its option stands.
            ReadInputList(input.path, options->nulSeparated, &inputs);
        } else {
            inputs.push_back(input);
        }
    }
    options->inputs = inputs;
    for (const PackInput& input : options->inputs) {
        // Only paths from lists are looked at, since their stored names come from the path itself.
        // The loop stops at the first absolute one, so the note appears once however many there
        // are.
        if (input.kind == INPUT_LISTED && IsAbsoluteListedPath(input.path)) {
            ReportNote("storing listed paths without their leading '/'");
            break;
        }
    }
}

size_t ParseStripCount(const std::string& text) {
    // Four digits allow at most 9999, so std::stoul cannot go out of range. The check for digits
    // also refuses " 1", "+1" and "-1", which std::stoul would accept by itself.
    if (text.empty() || text.size() > MAX_STRIP_DIGITS ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        FailUsage("--strip-components needs a count of components, not " + Quote(text));
    }
    return (size_t)std::stoul(text);
}

// PATH=STORED, split at the last '=': the stored name is a relative path whose separators
// may be / or \, kept as backslashes.
void AddRenamedInput(PackOptions* options, const std::string& value) {
    // For a=b.txt=docs/c.txt the last separator gives the path a=b.txt and the stored name
    // docs\c.txt. A stored name given this way therefore cannot hold a '='.
    size_t split = value.rfind(ADD_SEPARATOR);
    // Refuses text without a separator, an empty path as in "=x" and an empty stored name as in
    // "x=".
    if (split == std::string::npos || split == 0 || split + 1 == value.size()) {
        FailUsage("--add needs PATH=STORED, not " + Quote(value));
    }
    std::string stored = value.substr(split + 1);
    for (char& c : stored) {
        if (c == '/') {
            c = '\\';
        }
    }
    options->inputs.push_back(PackInput{value.substr(0, split), stored, INPUT_RENAMED});
}

// Besides checking, this fills in stubPath from the installed stub when --stub was not given,
// which is why it takes the options by a reference it can change.
void CheckRequiredOptions(PackOptions& options) {
    if (options.stubPath.empty()) {
        options.stubPath = FindInstalledStub();
    }
    if (options.stubPath.empty()) {
        // The place is empty when the program's own path cannot be read; the message then speaks
        // of the program's folder in general.
        std::string place = InstalledStubPlace();
        FailUsage("--stub STUB is required: there is no installed stub " +
                  (place.empty() ? std::string("beside this program") : Quote(place)) +
                  " (see --help)");
    }
    if (options.outputPath.empty()) {
        FailUsage("--output OUT is required (see --help)");
    }
    // Runs after ReadInputLists has replaced the lists by their paths, so a command line whose
    // lists name no path at all ends here too.
    if (options.inputs.empty()) {
        FailUsage("no INPUT given (see --help)");
    }
    if (options.branding.installerExitCode && options.installerMember.empty()) {
        Fail("--installer-exit-code needs --installer: without an installer there is no "
             "install run whose exit code it could pass on");
    }
}

void CheckPassword(const std::string& password, const std::string& source) {
    // Expects the password already converted, as the limit counts stored bytes and not characters:
    // in code page 932, eight characters of two bytes each fill all 16. The message gives the
    // count but never the password.
    if (password.size() > PASSWORD_BLOCK_SIZE) {
        FailUsage("the password of " + source + " holds " + std::to_string(password.size()) +
                  " bytes; at most 16 are allowed");
    }
    for (char c : password) {
        // The cast matters where char is signed: 0xE9, an e with an acute accent in code page
        // 1252, would otherwise compare as -23 and be refused as a control character.
        if ((unsigned char)c <= LAST_BLANK_BYTE) {
            FailUsage("the password of " + source +
                      " holds a blank or a control character, which " +
                      std::string("the stub's -P cannot carry, so the archive could never be ") +
                      "extracted silently");
        }
    }
}

// A password given twice is a mistake whichever one was meant.
void GivePassword(PackOptions* options, const std::string& password, const std::string& source) {
    // The source and not the password shows whether one was given, since --password "" is a choice
    // as well. Every caller therefore has to pass a source that is not empty.
    if (!options->passwordSource.empty()) {
        FailUsage("give the password once, with --password or --password-file");
    }
    options->password = password;
    options->passwordSource = source;
}

// Without one on the command line, the environment's password protects the archive, with a
// note, as it is easily left set from an earlier extract.
void TakePasswordFromEnvironment(PackOptions* options) {
    bool fromEnvironment = false;
    // What is passed on is whether a password was given, not whether it is empty, so an explicit
    // --password "" can be told apart from no option at all.
    options->password =
        ChoosePassword(options->password, !options->passwordSource.empty(), &fromEnvironment);
    if (fromEnvironment) {
        // From here on the variable's name stands for the source, so a message about the
        // password's length or characters points to it.
        options->passwordSource = PASSWORD_VARIABLE;
        ReportNote(std::string("protecting the archive with the password in ") + PASSWORD_VARIABLE);
    }
}

void ConvertText(std::string* text, uint32_t codePage, const std::string& option) {
    *text = ConvertToCodePage(*text, codePage, option + " " + Quote(*text));
}

// Every text the stub shows or compares is stored in the archive's code page; member names
// are converted with the members.
void ConvertTexts(PackOptions* options) {
    // These conversions wait until the whole command line is parsed, because --codepage may come
    // after the texts it applies to. They must run just once: a second pass would take bytes of
    // the code page for UTF-8.
    ConvertText(&options->productLine, options->codePage, "--product");
    ConvertText(&options->versionLine, options->codePage, "--version-line");
    ConvertText(&options->parameters, options->codePage, "--parameters");
    // The password is shown nowhere, so it is not quoted.
    const std::string& source = options->passwordSource;
    options->password =
        ConvertToCodePage(options->password, options->codePage,
                          "the password of " + (source.empty() ? "--password" : source));
    // Checked after the conversion, since the length limit and the ban on blanks concern the bytes
    // that are stored, not the UTF-8 that was typed.
    CheckPassword(options->password, source);
}

// Applies one option or operand; false when the option ends the parse (--help, --version).
bool ApplyOption(PackOptions* options, int code, const std::string& value) {
    // Plain text options are done here; a null result leaves the code to the switch, which handles
    // flags, values that need parsing and the branding options.
    if (std::string* text = FindTextOption(options, code)) {
        *text = value;
        return true;
    }
    switch (code) {
    case OPERAND:
        AddInput(options, value);
        break;
    case 'h':
        options->showHelp = true;
        // Ends the parse at once, so --help works without an output or an input, and what follows
        // it on the command line is not looked at.
        return false;
    case OPTION_VERSION:
        options->showVersion = true;
        return false;
    case OPTION_COMPRESS:
        options->compress = true;
        break;
    case OPTION_PRECOMPRESSED:
        options->precompressed = true;
        break;
    case OPTION_PASSWORD:
        GivePassword(options, value, "--password");
        break;
    case OPTION_PASSWORD_FILE:
        // The file is read at this point of the parse, so with - the password is taken from
        // standard input before any --files-from list, which is read only after the last option.
        GivePassword(options, ReadPasswordFile(value), "--password-file " + Quote(value));
        break;
    case OPTION_LANGUAGE:
        options->language = ParseLanguage(value);
        break;
    case OPTION_INFO_ENCODING:
        options->infoEncoding = ParseInfoEncoding(value);
        break;
    case OPTION_CODE_PAGE:
        options->codePage = ParseCodePage(value);
        break;
    case OPTION_TIME_ZONE:
        options->timeZone = ParseTimeZone(value);
        break;
    case OPTION_EXCLUDE:
        options->excludes.push_back(StoredPattern(value));
        break;
    case OPTION_EXCLUDE_FROM:
        // Read at once, unlike the lists of inputs: --null does not apply to patterns, so nothing
        // later on the command line can change how this file is split.
        AddExcludesFrom(options, value);
        break;
    case OPTION_EXCLUDE_VCS:
        options->excludeVcs = true;
        break;
    case OPTION_FILES_FROM:
        // The list is only noted here, as an entry that keeps its place among the inputs until
        // ReadInputLists puts its paths there.
        options->inputs.push_back(PackInput{value, "", INPUT_LIST_FILE});
        break;
    case '0':
        options->nulSeparated = true;
        break;
    case OPTION_STRIP_COMPONENTS:
        options->stripComponents = ParseStripCount(value);
        break;
    case OPTION_ADD:
        AddRenamedInput(options, value);
        break;
    case 'q':
        options->quiet = true;
        break;
    case 'v':
        options->verbose = true;
        break;
    case OPTION_PROGRESS:
        options->progress = true;
        break;
    default:
        // The branding options, applied by their own parser under the option's long name; a
        // value its rules refuse is a mistake on the command line.
        try {
            // Branding options have no cases here: their code is turned back into the long name
            // through the same declarations that the option table was built from. A new packing
            // option therefore needs its own case above, or it would end up in the branding
            // parser.
            ApplyBrandingOption(LongOptionName(CreateOptionDeclarations(), code), value,
                                &options->branding);
        } catch (const PackFailure& failure) {
            RefuseAsUsage(failure);
        }
        break;
    }
    return true;
}

} // namespace

// Works in two stages: the loop applies each option as it comes, then the steps that depend on
// several options run in a fixed order. Lists are read before the required options are checked,
// and the texts are converted last, when the code page and the password are settled.
PackOptions ParsePackOptions(int argc, char** argv, int first) {
    PackOptions options;
    options.codePage = DEFAULT_CODE_PAGE;
    // Static, so the table is built on the first call only and stays in place while NextOption
    // uses it.
    static const OptionTable table = BuildOptionTable(CreateOptionDeclarations());
    StartOptions(first);
    int code = 0;
    while ((code = NextOption(argc, argv, table)) != -1) {
        // optarg is null for an option that takes no value, and a std::string must not be built
        // from a null pointer.
        if (!ApplyOption(&options, code, optarg != nullptr ? optarg : "")) {
            // Reached for --help and --version: the options are filled only as far as the parse
            // got, so the required ones may be empty and the texts are not converted.
            return options;
        }
    }
    // Operands left over when the option loop ends are added before the lists are read, so they
    // too pass through ReadInputLists and keep their place after the earlier inputs.
    for (const std::string& operand : OperandsAfterOptions(argc, argv)) {
        options.inputs.push_back(PackInput{operand, ""});
    }
    // Set before the steps below, because ReadInputLists and TakePasswordFromEnvironment may
    // report notes that --quiet has to silence. Doing it after the loop makes the place of --quiet
    // on the command line irrelevant.
    SetNotesQuiet(options.quiet);
    ReadInputLists(&options);
    // Stored names have backslashes between components, so docs/readme.txt has to become
    // docs\readme.txt before it can match a member.
    UseBackslashes(&options.infoMember);
    UseBackslashes(&options.infoJapaneseMember);
    UseBackslashes(&options.installerMember);
    CheckRequiredOptions(options);
    // Comes before ConvertTexts, so a password from the environment is converted and checked just
    // like one from the command line.
    TakePasswordFromEnvironment(&options);
    ConvertTexts(&options);
    options.latestTime = ReadLatestTime();
    return options;
}

// The path is built from the running program's own location and not from the current folder, so
// the stub is found wherever the program is started. The result is empty when that location cannot
// be read; whether a file exists there is left to FindInstalledStub.
std::string InstalledStubPlace() {
    char self[PATH_MAX + 1] = {0};
    // readlink writes no closing zero, so the string below is built from the returned length. The
    // limit of PATH_MAX leaves the array's last byte untouched.
    ssize_t length = readlink(SELF_EXECUTABLE, self, PATH_MAX);
    if (length <= 0) {
        return std::string();
    }
    std::string program(self, (size_t)length);
    // The + 1 keeps the slash: for /opt/tools/pack the folder part is /opt/tools/. Without a
    // slash, rfind gives npos, which wraps to 0 here and leaves the folder part empty.
    return program.substr(0, program.rfind('/') + 1) + DROVEX_INSTALLED_STUB;
}

std::string FindInstalledStub() {
    std::string stub = InstalledStubPlace();
    struct stat status;
    // stat follows symbolic links, so a link to a regular file is accepted while a folder of that
    // name is not. An empty place makes stat fail and so gives an empty result as well.
    return stat(stub.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? stub : std::string();
}

const std::vector<OptionDeclaration>& CreateOptionDeclarations() {
    // Joined once, on the first call, in the order packing, branding, closing. Callers share the
    // one list by reference, so the option table and the name lookup in ApplyOption work from the
    // same codes.
    static const std::vector<OptionDeclaration> declarations = [] {
        std::vector<OptionDeclaration> all(std::begin(PACKING_OPTIONS), std::end(PACKING_OPTIONS));
        const std::vector<OptionDeclaration>& branding = BrandingOptionDeclarations();
        all.insert(all.end(), branding.begin(), branding.end());
        all.insert(all.end(), std::begin(CLOSING_OPTIONS), std::end(CLOSING_OPTIONS));
        return all;
    }();
    return declarations;
}
