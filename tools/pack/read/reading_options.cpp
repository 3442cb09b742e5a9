// The options of list, verify and extract, declared here with their help, parsing their
// command lines with the shared grammar, and each verb's own help text.
#include "reading_options.h"

#include <vector>

#include "base/code_page.h"
#include "base/option_parser.h"
#include "base/option_values.h"
#include "base/pack_failure.h"
#include "base/password_source.h"

namespace {

// Turns the command line of a reading verb into a ReadingOptions and builds the verb's help from
// the same option table. VerbTakes decides what a verb accepts and VerbShows what its help lists.
// ParseReadingOptions takes one code at a time, checks it against the verb before acting on it,
// and after the loop checks the operand count, then the password, then the folder. A help request
// returns before those last checks, so a caller has to look at showHelp before it uses the other
// fields. Options with a short letter use that letter as their code; the others are numbered from
// FIRST_LONG_OPTION_CODE, and both kinds meet in the same switches.
enum ReadingOption {
    OPTION_JSON = FIRST_LONG_OPTION_CODE,
    OPTION_CODE_PAGE,
    OPTION_TIME_ZONE,
    OPTION_PASSWORD,
    OPTION_PASSWORD_FILE
};

// The options of list, verify and extract; each verb's help shows those it takes.
const std::vector<OptionDeclaration> READING_OPTIONS = {
    {"json", 0, nullptr, OPTION_JSON,
     "the whole listing as one JSON object for scripts (schema 1:\n"
     "the code page, the archive's offset, the header, and per\n"
     "member its name and POSIX path, sizes, times and flags; every\n"
     "field in the manual, JSON FIELDS)"},
    {"directory", 'C', "DIR", 'C', "the folder to write the members below, made when missing"},
    {"codepage", 0, "N", OPTION_CODE_PAGE,
     "the ANSI code page the names and texts are read in, as on\n"
     "the Windows that extracts (default 1252; 932 for Japanese)"},
    {"timezone", 0, "ZONE", OPTION_TIME_ZONE,
     "the zone the stored local times are placed in to give their\n"
     "moment in UTC (default: TZ), such as Europe/Berlin or UTC"},
    {"password", 0, "TEXT", OPTION_PASSWORD,
     "the password of a protected archive, compared byte for byte\n"
     "as the stub's -P compares it; every user of the machine can\n"
     "read a command line (ps)"},
    {"password-file", 0, "FILE", OPTION_PASSWORD_FILE,
     "the password is the first line of FILE (- = stdin); without\n"
     "either, DROVEX_PASSWORD when it is set"},
    {"quiet", 'q', nullptr, 'q', "no summary line"},
    {"verbose", 'v', nullptr, 'v', "one line per member on stdout"},
    {"help", 'h', nullptr, 'h', "show this text"},
};

const char* VerbName(ReadingVerb verb) {
    return verb == VERB_LIST ? "list" : verb == VERB_VERIFY ? "verify" : "extract";
}

// Whether the verb takes the option; -q and -v are taken by every verb, as they always were,
// and shown where they change what is printed.
bool VerbTakes(ReadingVerb verb, int code) {
    switch (code) {
    case OPTION_JSON:
        return verb == VERB_LIST;
    case 'C':
    case OPTION_PASSWORD:
    case OPTION_PASSWORD_FILE:
        return verb == VERB_EXTRACT;
    case OPTION_TIME_ZONE:
        return verb != VERB_VERIFY;
    }
    // Codes not listed above pass for every verb. That includes OPERAND, which ParseReadingOptions
    // also sends through CheckOptionFits, so a new option for one verb alone needs its own case
    // here.
    return true;
}

bool VerbShows(ReadingVerb verb, int code) {
    // Narrower than VerbTakes: list accepts -q and -v, but its help names neither, and extract
    // accepts -q without showing it.
    if (code == 'q') {
        return verb == VERB_VERIFY;
    }
    if (code == 'v') {
        return verb != VERB_LIST;
    }
    return VerbTakes(verb, code);
}

// Options that only one verb takes are refused by the others, so a mistyped command line
// does not pass unnoticed.
void CheckOptionFits(ReadingVerb verb, int code) {
    if (!VerbTakes(verb, code)) {
        // The folder option is named by its short form, as in the usage text; the others are
        // looked up by their long name.
        std::string name = code == 'C' ? "-C" : LongOptionName(READING_OPTIONS, code);
        FailUsage(std::string(VerbName(verb)) + " takes no " + name + " (see drovex-pack " +
                  VerbName(verb) + " --help)");
    }
}

// A password given twice is a mistake whichever one was meant.
void GivePassword(ReadingOptions* options, const std::string& password, const std::string& source) {
    // The source, not the password, marks that one was given, so an empty password counts and a
    // second one after it is still refused.
    if (!options->passwordSource.empty()) {
        FailUsage("give the password once, with --password or --password-file");
    }
    options->password = password;
    options->passwordSource = source;
}

const char* VerbUsage(ReadingVerb verb) {
    switch (verb) {
    case VERB_LIST:
        return "usage: drovex-pack list [--json] [--codepage N] [--timezone ZONE] ARCHIVE\n"
               "\n"
               "Shows the header (product and version lines, installer and parameters,\n"
               "information texts, language, password) and one line per member: size, the\n"
               "stored local time, the flags RHSADC and the name; or all of it as JSON.\n";
    case VERB_VERIFY:
        return "usage: drovex-pack verify [-q] [-v] [--codepage N] ARCHIVE\n"
               "\n"
               "Makes every check the stub makes when it starts, with the stub's own code, and\n"
               "expands every compressed member; exits with 0 only for an archive the stub\n"
               "would extract completely, else with 1, naming the first failing record.\n";
    case VERB_EXTRACT:
        // Leaves the switch for the return below, so that the function returns a text for any
        // value of verb.
        break;
    }
    return "usage: drovex-pack extract [-v] [--codepage N] [--timezone ZONE]\n"
           "                           [--password TEXT | --password-file FILE] -C DIR ARCHIVE\n"
           "\n"
           "Verifies the archive as verify does, then writes its members below DIR as the\n"
           "stub writes them: backslashes make folders, names that differ only in letter\n"
           "case meet, existing files are replaced, times are set from local time in ZONE.\n";
}

} // namespace

std::string DescribeReadingUsage(ReadingVerb verb) {
    std::vector<OptionDeclaration> shown;
    for (const OptionDeclaration& declaration : READING_OPTIONS) {
        // The table's order is kept, so moving a declaration in READING_OPTIONS moves it in each
        // help text that shows it.
        if (VerbShows(verb, declaration.code)) {
            shown.push_back(declaration);
        }
    }
    return std::string(VerbUsage(verb)) +
           "An ARCHIVE of - is read from standard input (a pipe is read as well).\n\n" +
           DescribeOptions(shown) + "\n" + EXIT_STATUS_HELP;
}

ReadingOptions ParseReadingOptions(ReadingVerb verb, int argc, char** argv, int first) {
    ReadingOptions options;
    options.codePage = DEFAULT_CODE_PAGE;
    std::vector<std::string> operands;
    // Built on the first call and reused by later ones. It holds the options of all three verbs,
    // so one that belongs to another verb is recognised and then refused by CheckOptionFits with a
    // message naming the verb.
    static const OptionTable table = BuildOptionTable(READING_OPTIONS);
    // Has to come before the first NextOption, so that parsing begins at first and not at the
    // words in front of it.
    StartOptions(first);
    int code = 0;
    while ((code = NextOption(argc, argv, table)) != -1) {
        // optarg is null for an option without a value, and a std::string must not be built from a
        // null pointer.
        std::string value = optarg != nullptr ? optarg : "";
        // Comes before the switch so that a refused option has no effect: verify with
        // --password-file fails without the file being read.
        CheckOptionFits(verb, code);
        switch (code) {
        case OPERAND:
            operands.push_back(value);
            break;
        case 'h':
            // Ends parsing at once, so "extract --help" works without ARCHIVE or -C. Mistakes to
            // the left of it have already thrown.
            options.showHelp = true;
            return options;
        case OPTION_JSON:
            options.json = true;
            break;
        case OPTION_CODE_PAGE:
            // When repeated, the last value wins, as with --timezone and -C; only the password
            // options refuse a second use.
            options.codePage = ParseCodePage(value);
            break;
        case OPTION_TIME_ZONE:
            options.timeZone = ParseTimeZone(value);
            break;
        case OPTION_PASSWORD:
            GivePassword(&options, value, "--password");
            break;
        case OPTION_PASSWORD_FILE:
            // The file is read before GivePassword runs, so with a password already given, an
            // unreadable file is reported ahead of the repetition.
            GivePassword(&options, ReadPasswordFile(value), "--password-file " + Quote(value));
            break;
        case 'C':
            options.directory = value;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'v':
            options.verbose = true;
            break;
        }
    }
    // Words left over when NextOption returns -1 join those met in the loop, so the count below
    // covers both.
    for (const std::string& operand : OperandsAfterOptions(argc, argv)) {
        operands.push_back(operand);
    }
    if (operands.size() != 1) {
        FailUsage(std::string(VerbName(verb)) + " needs exactly one ARCHIVE (see drovex-pack " +
                  VerbName(verb) + " --help)");
    }
    options.archivePath = operands[0];
    // Only extract consults the environment; for list and verify the password stays empty. The
    // second argument says whether an option gave a password, which keeps an empty one given on
    // purpose apart from none.
    if (verb == VERB_EXTRACT) {
        bool fromEnvironment = false;
        options.password =
            ChoosePassword(options.password, !options.passwordSource.empty(), &fromEnvironment);
        if (fromEnvironment) {
            options.passwordSource = PASSWORD_VARIABLE;
        }
    }
    // Tests the text, so an empty value for -C is refused just like a missing option.
    if (verb == VERB_EXTRACT && options.directory.empty()) {
        FailUsage("extract needs -C DIR, the folder to write the members below");
    }
    return options;
}
