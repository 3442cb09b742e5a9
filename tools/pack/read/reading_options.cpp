// The options of list, verify and extract, declared here, and parsing their command lines
// with the shared grammar.
#include "reading_options.h"

#include <vector>

#include "base/code_page.h"
#include "base/option_parser.h"
#include "base/option_values.h"
#include "base/pack_failure.h"

namespace {

enum ReadingOption {
    OPTION_JSON = FIRST_LONG_OPTION_CODE,
    OPTION_CODE_PAGE,
    OPTION_TIME_ZONE,
    OPTION_PASSWORD,
    OPTION_HELP
};

// The options of list, verify and extract. The help text names them in the verbs' usage
// lines, not one by one.
const std::vector<OptionDeclaration> READING_OPTIONS = {
    {"json", 0, nullptr, OPTION_JSON, nullptr},
    {"codepage", 0, "N", OPTION_CODE_PAGE, nullptr},
    {"timezone", 0, "ZONE", OPTION_TIME_ZONE, nullptr},
    {"password", 0, "TEXT", OPTION_PASSWORD, nullptr},
    {"directory", 'C', "DIR", 'C', nullptr},
    {"quiet", 'q', nullptr, 'q', nullptr},
    {"verbose", 'v', nullptr, 'v', nullptr},
    {"help", 0, nullptr, OPTION_HELP, nullptr},
};

const char* VerbName(ReadingVerb verb) {
    return verb == VERB_LIST ? "list" : verb == VERB_VERIFY ? "verify" : "extract";
}

// Options that only one verb takes are refused by the others, so a mistyped command line
// does not pass unnoticed.
void CheckOptionFits(ReadingVerb verb, int code) {
    bool fits = true;
    std::string name;
    if (code == OPTION_JSON) {
        fits = verb == VERB_LIST;
        name = "--json";
    } else if (code == 'C' || code == OPTION_TIME_ZONE || code == OPTION_PASSWORD) {
        fits = verb == VERB_EXTRACT;
        name = code == 'C' ? "-C" : code == OPTION_TIME_ZONE ? "--timezone" : "--password";
    }
    if (!fits) {
        Fail(std::string(VerbName(verb)) + " takes no " + name + " (see --help)");
    }
}

} // namespace

ReadingOptions ParseReadingOptions(ReadingVerb verb, int argc, char** argv, int first) {
    ReadingOptions options;
    options.codePage = DEFAULT_CODE_PAGE;
    std::vector<std::string> operands;
    static const OptionTable table = BuildOptionTable(READING_OPTIONS);
    StartOptions(first);
    int code = 0;
    while ((code = NextOption(argc, argv, table)) != -1) {
        std::string value = optarg != nullptr ? optarg : "";
        CheckOptionFits(verb, code);
        switch (code) {
        case OPERAND:
            operands.push_back(value);
            break;
        case OPTION_HELP:
            options.showHelp = true;
            return options;
        case OPTION_JSON:
            options.json = true;
            break;
        case OPTION_CODE_PAGE:
            options.codePage = ParseCodePage(value);
            break;
        case OPTION_TIME_ZONE:
            options.timeZone = ParseTimeZone(value);
            break;
        case OPTION_PASSWORD:
            options.password = value;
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
    for (const std::string& operand : OperandsAfterOptions(argc, argv)) {
        operands.push_back(operand);
    }
    if (operands.size() != 1) {
        Fail(std::string(VerbName(verb)) + " needs exactly one ARCHIVE (see --help)");
    }
    options.archivePath = operands[0];
    if (verb == VERB_EXTRACT && options.directory.empty()) {
        Fail("extract needs -C DIR, the folder to write the members below");
    }
    return options;
}
