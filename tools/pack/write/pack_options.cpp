// The packing options of create, declared with their help, and parsing create's command line
// (these, the branding options, --help and --version) into PackOptions.
#include "pack_options.h"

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
#include "pe/stub_branding.h"

namespace {

const uint32_t MAX_LANGUAGE = 0xFFFF;
const size_t MAX_EPOCH_DIGITS = 18;
// The stub's -P takes every byte above the blank; anything at or below it ends the value.
const unsigned char LAST_BLANK_BYTE = 0x20;
const char EPOCH_VARIABLE[] = "SOURCE_DATE_EPOCH";
const char STANDARD_INPUT_NAME[] = "-";
const char SELF_EXECUTABLE[] = "/proc/self/exe";
const char ADD_SEPARATOR = '=';

// The codes of the packing options that have no short letter.
enum PackingOption {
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
    OPTION_CODE_PAGE,
    OPTION_TIME_ZONE,
    OPTION_COMPRESS,
    OPTION_PRECOMPRESSED,
    OPTION_EXCLUDE,
    OPTION_FILES_FROM,
    OPTION_ADD,
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_DEPFILE
};

// What an archive is made from and what its header says, in the order of the help text.
const OptionDeclaration PACKING_OPTIONS[] = {
    {"stub", 0, "STUB", OPTION_STUB,
     "the stub executable to copy in front of the archive (default:\n"
     "the stub installed with drovex-pack)"},
    {"output", 'o', "OUT", 'o', "the self-extracting file to write"},
    {"product", 0, "TEXT", OPTION_PRODUCT, "product line shown by the main dialog"},
    {"version-line", 0, "TEXT", OPTION_VERSION_LINE, "version line shown by the main dialog"},
    {"info", 0, "MEMBER", OPTION_INFO,
     "information text (default slot), a stored name such as\n"
     "readme.txt or docs\\readme.txt"},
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
     "or control characters, which -P cannot carry (empty = none)"},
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
     "leave out members whose stored path (with /) or name matches\n"
     "the shell pattern, a folder with its contents; repeatable"},
    {"files-from", 0, "FILE", OPTION_FILES_FROM,
     "read more INPUTs from FILE, one path a line (- = stdin)"},
    {"add", 0, "PATH=STORED", OPTION_ADD,
     "store the file or folder PATH under the name STORED (split at\n"
     "the last =, so a PATH may hold one); an INPUT is always a path"},
    {"depfile", 0, "FILE", OPTION_DEPFILE,
     "write a Make rule naming every file and folder read to FILE"},
    {"quiet", 'q', nullptr, 'q', "no notes and no progress line"},
    {"verbose", 'v', nullptr, 'v', "one line per member on stdout"},
};

const OptionDeclaration CLOSING_OPTIONS[] = {
    {"help", 0, nullptr, OPTION_HELP, "show this text"},
    {"version", 0, nullptr, OPTION_VERSION, "show the version"},
};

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
    case OPTION_DEPFILE:
        return &options->depfilePath;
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
    if (!standardInput) {
        options->inputLists.push_back(listPath);
    }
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
    default:
        // The branding options, applied by their own parser under the option's long name.
        ApplyBrandingOption(LongOptionName(CreateOptionDeclarations(), code), value,
                            &options->branding);
        break;
    }
    return true;
}

} // namespace

PackOptions ParsePackOptions(int argc, char** argv, int first) {
    PackOptions options;
    options.codePage = DEFAULT_CODE_PAGE;
    static const OptionTable table = BuildOptionTable(CreateOptionDeclarations());
    StartOptions(first);
    int code = 0;
    while ((code = NextOption(argc, argv, table)) != -1) {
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

const std::vector<OptionDeclaration>& CreateOptionDeclarations() {
    static const std::vector<OptionDeclaration> declarations = [] {
        std::vector<OptionDeclaration> all(std::begin(PACKING_OPTIONS), std::end(PACKING_OPTIONS));
        const std::vector<OptionDeclaration>& branding = BrandingOptionDeclarations();
        all.insert(all.end(), branding.begin(), branding.end());
        all.insert(all.end(), std::begin(CLOSING_OPTIONS), std::end(CLOSING_OPTIONS));
        return all;
    }();
    return declarations;
}
