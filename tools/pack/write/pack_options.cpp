// Parsing the builder's command line into PackOptions.
#include "pack_options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_layout.h"
#include "base/code_page.h"
#include "base/option_parser.h"
#include "base/pack_failure.h"
#include "pe/stub_branding.h"

namespace {

const uint32_t MAX_LANGUAGE = 0xFFFF;
const size_t MAX_CODE_PAGE_DIGITS = 5;
const size_t MAX_EPOCH_DIGITS = 18;
// The stub's -P takes every byte above the blank; anything at or below it ends the value.
const unsigned char LAST_BLANK_BYTE = 0x20;
const char ZONE_DIRECTORY[] = "/usr/share/zoneinfo";
const char EPOCH_VARIABLE[] = "SOURCE_DATE_EPOCH";
const char STANDARD_INPUT_NAME[] = "-";
const char SELF_EXECUTABLE[] = "/proc/self/exe";
const char ADD_SEPARATOR = '=';

// The long options that have no short letter.
enum LongOption {
    OPTION_STUB = 256,
    OPTION_PRODUCT,
    OPTION_VERSION_LINE,
    OPTION_INFO,
    OPTION_INFO_JAPANESE,
    OPTION_INFO_ENCODING,
    OPTION_LANGUAGE,
    OPTION_INSTALLER,
    OPTION_PARAMETERS,
    OPTION_PASSWORD,
    OPTION_CODE_PAGE,
    OPTION_TIME_ZONE,
    OPTION_COMPRESS,
    OPTION_PRECOMPRESSED,
    OPTION_EXCLUDE,
    OPTION_FILES_FROM,
    OPTION_ADD,
    OPTION_HELP,
    OPTION_VERSION,
    // Branding, applied by its own parser under the option's long name.
    OPTION_ICON,
    OPTION_FILE_VERSION,
    OPTION_PRODUCT_VERSION,
    OPTION_VERSION_STRING,
    OPTION_EXECUTION_LEVEL,
    OPTION_TITLE,
    OPTION_NOTICE,
    OPTION_INSTALLER_EXIT_CODE
};

const char SHORT_OPTIONS[] = "o:qv";

const option LONG_OPTIONS[] = {
    {"stub", required_argument, nullptr, OPTION_STUB},
    {"output", required_argument, nullptr, 'o'},
    {"product", required_argument, nullptr, OPTION_PRODUCT},
    {"version-line", required_argument, nullptr, OPTION_VERSION_LINE},
    {"info", required_argument, nullptr, OPTION_INFO},
    {"info-ja", required_argument, nullptr, OPTION_INFO_JAPANESE},
    {"info-encoding", required_argument, nullptr, OPTION_INFO_ENCODING},
    {"language", required_argument, nullptr, OPTION_LANGUAGE},
    {"installer", required_argument, nullptr, OPTION_INSTALLER},
    {"parameters", required_argument, nullptr, OPTION_PARAMETERS},
    {"password", required_argument, nullptr, OPTION_PASSWORD},
    {"codepage", required_argument, nullptr, OPTION_CODE_PAGE},
    {"timezone", required_argument, nullptr, OPTION_TIME_ZONE},
    {"compress", no_argument, nullptr, OPTION_COMPRESS},
    {"precompressed", no_argument, nullptr, OPTION_PRECOMPRESSED},
    {"exclude", required_argument, nullptr, OPTION_EXCLUDE},
    {"files-from", required_argument, nullptr, OPTION_FILES_FROM},
    {"add", required_argument, nullptr, OPTION_ADD},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, OPTION_HELP},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {"icon", required_argument, nullptr, OPTION_ICON},
    {"file-version", required_argument, nullptr, OPTION_FILE_VERSION},
    {"product-version", required_argument, nullptr, OPTION_PRODUCT_VERSION},
    {"version-string", required_argument, nullptr, OPTION_VERSION_STRING},
    {"execution-level", required_argument, nullptr, OPTION_EXECUTION_LEVEL},
    {"title", required_argument, nullptr, OPTION_TITLE},
    {"notice", required_argument, nullptr, OPTION_NOTICE},
    {"installer-exit-code", no_argument, nullptr, OPTION_INSTALLER_EXIT_CODE},
    {nullptr, 0, nullptr, 0}};

const char USAGE[] =
    "usage: drovex-pack [create] [--stub STUB] -o OUT [options] INPUT...\n"
    "       drovex-pack list [--json] [--codepage N] ARCHIVE\n"
    "       drovex-pack verify [--codepage N] ARCHIVE\n"
    "       drovex-pack extract [-v] [--codepage N] [--timezone ZONE] [--password TEXT]\n"
    "                           -C DIR ARCHIVE\n"
    "\n"
    "create (the verb may be left out) writes OUT: a copy of STUB followed by an archive of\n"
    "the INPUTs. A file is stored under its base name; a directory contributes its contents\n"
    "recursively. list shows the header and the members, verify makes every check the stub\n"
    "makes and expands every compressed member, extract writes the members below DIR as the\n"
    "stub would. An option's value follows it (--stub STUB) or an equals sign (--stub=STUB);\n"
    "-- ends the options.\n"
    "\n"
    "  --stub STUB           the stub executable to copy in front of the archive (default:\n"
    "                        the stub installed with drovex-pack)\n"
    "  -o, --output OUT      the self-extracting file to write\n"
    "  --product TEXT        product line shown by the main dialog\n"
    "  --version-line TEXT   version line shown by the main dialog\n"
    "  --info MEMBER         information text (default slot), a stored name such as\n"
    "                        readme.txt or docs\\readme.txt\n"
    "  --info-ja MEMBER      information text for the Japanese slot\n"
    "                        Both are stored as the stub shows them, never compressed:\n"
    "                        converted from UTF-8 into --codepage (a byte-order mark\n"
    "                        dropped, a character it cannot hold is an error), each bare\n"
    "                        LF made CR LF; the stub shows at most 32767 bytes of a text\n"
    "                        over 32768\n"
    "  --info-encoding NAME  the encoding of both information files when it is not UTF-8\n"
    "                        (any name iconv knows, such as UTF-16 or SHIFT_JIS); raw\n"
    "                        stores their bytes as they are, unconverted\n"
    "  --language N          language field, 0..65535 (0 = the user's locale chooses)\n"
    "  --installer MEMBER    the member started by an install run\n"
    "  --parameters TEXT     the installer's command-line parameters\n"
    "  --password TEXT       password of at most 16 bytes in the code page, without blanks\n"
    "                        or control characters, which -P cannot carry (empty = none)\n"
    "  --codepage N          the ANSI code page of the Windows that extracts the archive\n"
    "                        (default 1252; 932 for Japanese): names, product and version\n"
    "                        lines, parameters and information texts are converted into it\n"
    "                        from UTF-8, and a character it cannot hold is an error, as is\n"
    "                        a name character that it stores as a separator (932: yen)\n"
    "  --timezone ZONE       the zone whose local time is stored (default: TZ, the\n"
    "                        machine's), such as Europe/Berlin or UTC\n"
    "  --compress            store file members LZ-compressed where that is smaller\n"
    "                        (information texts stay stored)\n"
    "  --precompressed       store input files that already are in the LZ format (made\n"
    "                        by another compressor) as compressed members, as they are,\n"
    "                        once each has been expanded to check that it is whole (not\n"
    "                        for an information text)\n"
    "  --exclude PATTERN     leave out members whose stored path (with /) or name matches\n"
    "                        the shell pattern, a folder with its contents; repeatable\n"
    "  --files-from FILE     read more INPUTs from FILE, one path a line (- = stdin)\n"
    "  --add PATH=STORED     store the file or folder PATH under the name STORED (split at\n"
    "                        the last =, so a PATH may hold one); an INPUT is always a path\n"
    "  -q, --quiet           no notes and no progress line\n"
    "  -v, --verbose         one line per member on stdout\n"
    // Branding: the file's icon, version information and execution level.
    "  --icon FILE.ico       the file's icon: every image of the icon file replaces the\n"
    "                        stub's icon group (the stub must stay below 100000 bytes)\n"
    "  --file-version A.B.C.D\n"
    "  --product-version A.B.C.D\n"
    "                        the version numbers of the file's version information,\n"
    "                        one to four numbers from 0 to 65535 (also its FileVersion\n"
    "                        and ProductVersion texts)\n"
    "  --version-string KEY=VALUE\n"
    "                        a text of the version information, such as CompanyName,\n"
    "                        FileDescription, ProductName, LegalCopyright,\n"
    "                        OriginalFilename or Comments; repeatable. Any of these three\n"
    "                        replaces the stub's version texts by the given ones, in the\n"
    "                        language of --codepage\n"
    "  --execution-level asInvoker|highestAvailable|requireAdministrator\n"
    "                        the level Windows starts the file with (default asInvoker:\n"
    "                        a manifest saying it is written with any branding option)\n"
    "  --title TEXT          the caption of the main dialog and of the final message\n"
    "                        boxes (instead of the stub's own); the other dialogs keep\n"
    "                        theirs\n"
    "  --notice TEXT         the main dialog's notice line (instead of the stub maker's),\n"
    "                        and the version information's LegalCopyright unless\n"
    "                        --version-string gives one (so, like those three, it\n"
    "                        replaces the stub's version texts). Both texts must fit\n"
    "                        --codepage; a text wider than its place is noted\n"
    "  --installer-exit-code\n"
    "                        an install run that started the installer and waited for it\n"
    "                        ends with the installer's exit code instead of 0 (with 5\n"
    "                        only when the installer gave 0 and the temporary folder\n"
    "                        cannot be deleted); needs --installer\n"
    "  --help                show this text\n"
    "  --version             show the version\n"
    "\n"
    "Time stamps: the archive stores each member's modification time as local time, and\n"
    "the stub turns it into UTC with the zone of the machine that extracts it, so a file\n"
    "keeps its time only where that zone equals --timezone. SOURCE_DATE_EPOCH (seconds\n"
    "since 1970) clamps every time stamp to at most that moment: with the same options,\n"
    "--timezone and SOURCE_DATE_EPOCH, packs of one tree are identical on any machine.\n";

uint16_t ParseLanguage(const std::string& text) {
    if (text.empty() || text.size() > 5) {
        Fail("--language needs a number from 0 to 65535, not " + Quote(text));
    }
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            Fail("--language needs a number from 0 to 65535, not " + Quote(text));
        }
        value = value * 10 + (uint32_t)(c - '0');
    }
    if (value > MAX_LANGUAGE) {
        Fail("--language needs a number from 0 to 65535, not " + Quote(text));
    }
    return (uint16_t)value;
}

// An iconv name, or raw.
std::string ParseInfoEncoding(const std::string& value) {
    if (value != RAW_INFO_ENCODING) {
        CheckEncodingKnown(value, "--info-encoding");
    }
    return value;
}

int64_t ReadLatestTime() {
    const char* value = std::getenv(EPOCH_VARIABLE);
    if (value == nullptr || *value == 0) {
        return -1;
    }
    std::string text = value;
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
    case OPTION_PASSWORD:
        return &options->password;
    case OPTION_INFO:
        return &options->infoMember;
    case OPTION_INFO_JAPANESE:
        return &options->infoJapaneseMember;
    case OPTION_INSTALLER:
        return &options->installerMember;
    }
    return nullptr;
}

// An INPUT names a path as it stands; a lone "-" is not standard input here.
void AddInput(PackOptions* options, const std::string& path) {
    if (path == STANDARD_INPUT_NAME) {
        Fail("the INPUT '-' is not read from standard input; use --files-from - for a " +
             std::string("list of paths, or ./- for a file of that name"));
    }
    options->inputs.push_back(PackInput{path, ""});
}

// One path a line; empty lines are skipped, and a line keeps its blanks and any '='.
void AddInputsFrom(PackOptions* options, const std::string& listPath) {
    bool standardInput = listPath == STANDARD_INPUT_NAME;
    FILE* list = standardInput ? stdin : std::fopen(listPath.c_str(), "r");
    if (list == nullptr) {
        FailWithSystemError("cannot open the list of inputs " + Quote(listPath));
    }
    std::string line;
    int c = 0;
    while ((c = std::fgetc(list)) != EOF) {
        if (c != '\n') {
            line += (char)c;
            continue;
        }
        if (!line.empty()) {
            AddInput(options, line);
        }
        line.clear();
    }
    bool failed = std::ferror(list) != 0;
    if (!standardInput) {
        std::fclose(list);
    }
    if (failed) {
        FailWithSystemError("cannot read the list of inputs " + Quote(listPath));
    }
    if (!line.empty()) {
        AddInput(options, line);
    }
}

// PATH=STORED, split at the last '=': the stored name is a relative path whose separators
// may be / or \, kept as backslashes.
void AddRenamedInput(PackOptions* options, const std::string& value) {
    size_t split = value.rfind(ADD_SEPARATOR);
    if (split == std::string::npos || split == 0 || split + 1 == value.size()) {
        Fail("--add needs PATH=STORED, not " + Quote(value));
    }
    std::string stored = value.substr(split + 1);
    for (char& c : stored) {
        if (c == '/') {
            c = '\\';
        }
    }
    options->inputs.push_back(PackInput{value.substr(0, split), stored});
}

void CheckRequiredOptions(PackOptions& options) {
    if (options.stubPath.empty()) {
        options.stubPath = FindInstalledStub();
    }
    if (options.stubPath.empty()) {
        Fail("--stub STUB is required (see --help)");
    }
    if (options.outputPath.empty()) {
        Fail("--output OUT is required (see --help)");
    }
    if (options.inputs.empty()) {
        Fail("no INPUT given (see --help)");
    }
    if (options.branding.installerExitCode && options.installerMember.empty()) {
        Fail("--installer-exit-code needs --installer: without an installer there is no "
             "install run whose exit code it could pass on");
    }
}

void CheckPassword(const std::string& password) {
    if (password.size() > PASSWORD_BLOCK_SIZE) {
        Fail("--password holds " + std::to_string(password.size()) +
             " bytes; at most 16 are allowed");
    }
    for (char c : password) {
        if ((unsigned char)c <= LAST_BLANK_BYTE) {
            Fail("--password holds a blank or a control character, which the stub's -P " +
                 std::string("cannot carry, so the archive could never be extracted silently"));
        }
    }
}

void ConvertText(std::string* text, uint32_t codePage, const std::string& option) {
    *text = ConvertToCodePage(*text, codePage, option + " " + Quote(*text));
}

// Every text the stub shows or compares is stored in the archive's code page; member names
// are converted with the members.
void ConvertTexts(PackOptions* options) {
    ConvertText(&options->productLine, options->codePage, "--product");
    ConvertText(&options->versionLine, options->codePage, "--version-line");
    ConvertText(&options->parameters, options->codePage, "--parameters");
    // The password is shown nowhere, so it is not quoted.
    options->password = ConvertToCodePage(options->password, options->codePage, "--password");
    CheckPassword(options->password);
}

// "--" and the long name of the option with the code.
std::string LongOptionName(int code) {
    for (const option* entry = LONG_OPTIONS; entry->name != nullptr; ++entry) {
        if (entry->val == code) {
            return std::string("--") + entry->name;
        }
    }
    return std::string();
}

// Applies one option or operand; false when the option ends the parse (--help, --version).
bool ApplyOption(PackOptions* options, int code, const std::string& value) {
    if (std::string* text = FindTextOption(options, code)) {
        *text = value;
        return true;
    }
    switch (code) {
    case OPERAND:
        AddInput(options, value);
        break;
    case OPTION_HELP:
        options->showHelp = true;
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
        options->excludes.push_back(value);
        break;
    case OPTION_FILES_FROM:
        AddInputsFrom(options, value);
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
    case OPTION_ICON:
    case OPTION_FILE_VERSION:
    case OPTION_PRODUCT_VERSION:
    case OPTION_VERSION_STRING:
    case OPTION_EXECUTION_LEVEL:
    case OPTION_TITLE:
    case OPTION_NOTICE:
    case OPTION_INSTALLER_EXIT_CODE:
        ApplyBrandingOption(LongOptionName(code), value, &options->branding);
        break;
    }
    return true;
}

} // namespace

uint32_t ParseCodePage(const std::string& text) {
    uint32_t value = 0;
    if (text.empty() || text.size() > MAX_CODE_PAGE_DIGITS) {
        Fail("--codepage needs a code page number such as 1252 or 932, not " + Quote(text));
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            Fail("--codepage needs a code page number such as 1252 or 932, not " + Quote(text));
        }
        value = value * 10 + (uint32_t)(c - '0');
    }
    CheckCodePageKnown(value);
    return value;
}

// A zone of the time zone database, or a rule such as "UTC0" or "JST-9": the C library takes
// any other text for UTC without a word, which would store wrong times.
std::string ParseTimeZone(const std::string& zone) {
    bool isRule = false;
    for (size_t i = 0; i < zone.size(); ++i) {
        if (zone[i] >= '0' && zone[i] <= '9' && i >= 3) {
            isRule = true;
        }
    }
    const char* directory = std::getenv("TZDIR");
    std::string file = std::string(directory && *directory ? directory : ZONE_DIRECTORY) + "/" +
                       (zone[0] == ':' ? zone.substr(1) : zone);
    struct stat status;
    bool isZone = !zone.empty() && zone[0] != '/' && zone.find("..") == std::string::npos &&
                  stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (!isZone && !isRule) {
        Fail("--timezone " + Quote(zone) + " is no time zone known here (such as " +
             "Europe/Berlin, UTC or a rule like JST-9)");
    }
    return zone;
}

PackOptions ParsePackOptions(int argc, char** argv, int first) {
    PackOptions options;
    options.codePage = DEFAULT_CODE_PAGE;
    StartOptions(first);
    int code = 0;
    while ((code = NextOption(argc, argv, SHORT_OPTIONS, LONG_OPTIONS)) != -1) {
        if (!ApplyOption(&options, code, optarg != nullptr ? optarg : "")) {
            return options;
        }
    }
    for (const std::string& operand : OperandsAfterOptions(argc, argv)) {
        options.inputs.push_back(PackInput{operand, ""});
    }
    CheckRequiredOptions(options);
    ConvertTexts(&options);
    options.latestTime = ReadLatestTime();
    return options;
}

std::string FindInstalledStub() {
    char self[PATH_MAX + 1] = {0};
    ssize_t length = readlink(SELF_EXECUTABLE, self, PATH_MAX);
    if (length <= 0) {
        return std::string();
    }
    std::string program(self, (size_t)length);
    std::string stub = program.substr(0, program.rfind('/') + 1) + DROVEX_INSTALLED_STUB;
    struct stat status;
    return stat(stub.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? stub : std::string();
}

const char* DescribeUsage() {
    return USAGE;
}
