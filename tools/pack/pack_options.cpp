// Parsing the builder's command line into PackOptions.
#include "pack_options.h"

#include <cstdlib>
#include <sys/stat.h>

#include "archive/archive_layout.h"
#include "code_page.h"
#include "pack_failure.h"
#include "stub_branding.h"

namespace {

// Turns the argument list and the SOURCE_DATE_EPOCH variable into one PackOptions.
// ParsePackOptions walks the arguments once: numbers and zones are checked as they are met, while
// plain texts are stored through FindTextOption. Checks that depend on several options wait until
// the loop is over: required options first, then conversion into the chosen code page, then the
// password. A bad value throws at once, so a caller gets either a complete set of options or,
// after --help, one that is only good for showing the usage.
const uint32_t MAX_LANGUAGE = 0xFFFF;
// Five digits reach at most 99999, so ParseCodePage cannot overflow its 32-bit value.
const size_t MAX_CODE_PAGE_DIGITS = 5;
// A signed 64-bit integer holds any 18-digit number, its maximum having 19 digits, so the
// std::stoll in ReadLatestTime cannot go out of range.
const size_t MAX_EPOCH_DIGITS = 18;
// The stub's -P takes every byte above the blank; anything at or below it ends the value.
const unsigned char LAST_BLANK_BYTE = 0x20;
// Used when TZDIR is unset or empty.
const char ZONE_DIRECTORY[] = "/usr/share/zoneinfo";
const char EPOCH_VARIABLE[] = "SOURCE_DATE_EPOCH";

// Kept by hand: an option added to ParsePackOptions or FindTextOption has to be described here as
// well.
const char USAGE[] =
    "usage: drovex-pack --stub STUB --output OUT [options] INPUT...\n"
    "\n"
    "Writes OUT: a copy of STUB followed by an archive of the INPUTs. A file is stored\n"
    "under its base name; a directory contributes its contents recursively.\n"
    "\n"
    "  --stub STUB           the stub executable to copy in front of the archive\n"
    "  --output OUT          the self-extracting file to write\n"
    "  --product TEXT        product line shown by the main dialog\n"
    "  --version-line TEXT   version line shown by the main dialog\n"
    "  --info MEMBER         information text (default slot), a stored name such as\n"
    "                        readme.txt or docs\\readme.txt\n"
    "  --info-ja MEMBER      information text for the Japanese slot\n"
    "  --language N          language field, 0..65535 (0 = the user's locale chooses)\n"
    "  --installer MEMBER    the member started by an install run\n"
    "  --parameters TEXT     the installer's command-line parameters\n"
    "  --password TEXT       password of at most 16 bytes in the code page, without blanks\n"
    "                        or control characters, which -P cannot carry (empty = none)\n"
    "  --codepage N          the ANSI code page of the Windows that extracts the archive\n"
    "                        (default 1252; 932 for Japanese): names, product and version\n"
    "                        lines and parameters are converted into it from UTF-8, and a\n"
    "                        character it cannot hold is an error\n"
    "  --timezone ZONE       the zone whose local time is stored (default: TZ, the\n"
    "                        machine's), such as Europe/Berlin or UTC\n"
    "  --compress            store file members LZ-compressed where that is smaller\n"
    "  --precompressed       store input files that already are in the LZ format (made\n"
    "                        by another compressor) as compressed members, as they are,\n"
    "                        once each has been expanded to check that it is whole\n"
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
    "  --help                show this text\n"
    "\n"
    "Time stamps: the archive stores each member's modification time as local time, and\n"
    "the stub turns it into UTC with the zone of the machine that extracts it, so a file\n"
    "keeps its time only where that zone equals --timezone. SOURCE_DATE_EPOCH (seconds\n"
    "since 1970) clamps every time stamp to at most that moment: with the same options,\n"
    "--timezone and SOURCE_DATE_EPOCH, packs of one tree are identical on any machine.\n";

// Accepts plain decimal digits only, so signs, blanks and hexadecimal forms are refused. Leading
// zeros are allowed within the five characters.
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
    // The length check alone lets five-digit values such as 70000 through; this stops them before
    // the cast to 16 bits would turn 70000 into 4464.
    if (value > MAX_LANGUAGE) {
        Fail("--language needs a number from 0 to 65535, not " + Quote(text));
    }
    return (uint16_t)value;
}

// Only the form is checked here; whether the number names a usable code page is left to
// CheckCodePageKnown.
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
        // A rule starts with a zone abbreviation of at least three letters, so its offset digit
        // can come no earlier than index 3: UTC0 has it at 3, JST-9 at 4. A bare UTC has no digit
        // and must be found as a zone file instead.
        if (zone[i] >= '0' && zone[i] <= '9' && i >= 3) {
            isRule = true;
        }
    }
    const char* directory = std::getenv("TZDIR");
    // A leading colon is valid in TZ and is not part of the file name, so it is dropped for the
    // lookup only; the returned text keeps it. An empty zone reads the terminating null here and
    // is refused below.
    std::string file = std::string(directory && *directory ? directory : ZONE_DIRECTORY) + "/" +
                       (zone[0] == ':' ? zone.substr(1) : zone);
    struct stat status;
    // The name has to stay inside the zone directory, hence no absolute path and no "..". The
    // regular-file test refuses a bare region such as Europe, which is a directory there.
    bool isZone = !zone.empty() && zone[0] != '/' && zone.find("..") == std::string::npos &&
                  stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (!isZone && !isRule) {
        Fail("--timezone " + Quote(zone) + " is no time zone known here (such as " +
             "Europe/Berlin, UTC or a rule like JST-9)");
    }
    return zone;
}

// Returns -1 when the variable is unset or empty. No accepted text can produce that value, because
// a minus sign is not a digit.
int64_t ReadLatestTime() {
    const char* value = std::getenv(EPOCH_VARIABLE);
    if (value == nullptr || *value == 0) {
        return -1;
    }
    std::string text = value;
    // The length is tested together with the digits, so an overlong number gets the same message
    // as a malformed one.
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

// The option's value: the next argument, which must exist.
std::string TakeValue(int argc, char** argv, int* index) {
    // Copied before the index moves on, so the message names the option and not its value.
    std::string option = argv[*index];
    if (*index + 1 >= argc) {
        Fail("option " + option + " needs a value");
    }
    *index += 1;
    // The index now stands on the value, and the caller's loop steps past it. The value is taken
    // whatever it looks like, so a text may begin with a dash: --parameters -s stores -s.
    return argv[*index];
}

// The text option that the name selects, or null for a name that is not one.
std::string* FindTextOption(PackOptions* options, const std::string& name) {
    // The pointer leads into the caller's PackOptions, and ParsePackOptions assigns the value
    // through it. An option given twice therefore keeps its last value.
    if (name == "--stub") {
        return &options->stubPath;
    }
    if (name == "--output") {
        return &options->outputPath;
    }
    if (name == "--product") {
        return &options->productLine;
    }
    if (name == "--version-line") {
        return &options->versionLine;
    }
    if (name == "--parameters") {
        return &options->parameters;
    }
    if (name == "--password") {
        return &options->password;
    }
    if (name == "--info") {
        return &options->infoMember;
    }
    if (name == "--info-ja") {
        return &options->infoJapaneseMember;
    }
    if (name == "--installer") {
        return &options->installerMember;
    }
    return nullptr;
}

// An empty value counts as missing, so --output "" is refused like an absent --output.
void CheckRequiredOptions(const PackOptions& options) {
    if (options.stubPath.empty()) {
        Fail("--stub STUB is required (see --help)");
    }
    if (options.outputPath.empty()) {
        Fail("--output OUT is required (see --help)");
    }
    if (options.inputs.empty()) {
        Fail("no INPUT given (see --help)");
    }
}

// Expects the password already converted, since the limit counts bytes in the code page: é takes
// two bytes in UTF-8 but one in code page 1252. An empty password passes.
void CheckPassword(const std::string& password) {
    if (password.size() > PASSWORD_BLOCK_SIZE) {
        Fail("--password holds " + std::to_string(password.size()) +
             " bytes; at most 16 are allowed");
    }
    for (char c : password) {
        // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative
        // and be refused as control characters.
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
    // Converts in place, so this must run exactly once per PackOptions; a second pass would read
    // code page bytes as UTF-8.
    ConvertText(&options->productLine, options->codePage, "--product");
    ConvertText(&options->versionLine, options->codePage, "--version-line");
    ConvertText(&options->parameters, options->codePage, "--parameters");
    // The password is shown nowhere, so it is not quoted.
    options->password = ConvertToCodePage(options->password, options->codePage, "--password");
    // Comes after the conversion, which can change the number of bytes.
    CheckPassword(options->password);
}

} // namespace

// Options and inputs may be mixed in any order. The branches are tried from top to bottom, and
// those that take a value advance i through TakeValue, so the value is not parsed as an argument
// of its own.
PackOptions ParsePackOptions(int argc, char** argv) {
    PackOptions options;
    // Set before the loop so that --codepage can replace it.
    options.codePage = DEFAULT_CODE_PAGE;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // After "--" each argument is an input, which is how a file whose name starts with a dash
        // is given; ./-name works too.
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            options.inputs.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            // Returns before the required options are checked, so --help works alone. Arguments to
            // its left have already been parsed and can still fail.
            options.showHelp = true;
            return options;
        } else if (argument == "--compress") {
            options.compress = true;
        } else if (argument == "--precompressed") {
            options.precompressed = true;
        } else if (argument == "--language") {
            options.language = ParseLanguage(TakeValue(argc, argv, &i));
        } else if (argument == "--codepage") {
            options.codePage = ParseCodePage(TakeValue(argc, argv, &i));
        } else if (argument == "--timezone") {
            options.timeZone = ParseTimeZone(TakeValue(argc, argv, &i));
        } else if (TakeBrandingOption(argc, argv, &i, &options.branding)) {
            // Branding options are checked by their own parser.
        } else if (std::string* text = FindTextOption(&options, argument)) {
            *text = TakeValue(argc, argv, &i);
        } else {
            Fail("unknown option " + Quote(argument) + " (see --help)");
        }
    }
    CheckRequiredOptions(options);
    // Waits for the end of the loop because --codepage may follow the texts it applies to, as in
    // --product TEXT --codepage 932.
    ConvertTexts(&options);
    // Read on each run that gets this far, so a malformed SOURCE_DATE_EPOCH stops the run even
    // when the options are fine.
    options.latestTime = ReadLatestTime();
    return options;
}

// The text is a static constant, so the caller must not free it.
const char* DescribeUsage() {
    return USAGE;
}
