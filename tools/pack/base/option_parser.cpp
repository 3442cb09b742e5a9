// Reading options with getopt_long, its own messages turned off in favour of ours.
#include "option_parser.h"

#include "pack_failure.h"

namespace {

// "-" returns operands in order among the options (whatever POSIXLY_CORRECT says); ":"
// tells a missing value apart from an unknown option.
const std::string GRAMMAR_PREFIX = "-:";
// The help of an option starts in this column, its own text in front of it.
const size_t HELP_COLUMN = 24;
const size_t HELP_INDENT = 2;
// The fewest blanks between an option's text and its help, so a text of up to 22 characters shares
// its line with the help.
const size_t HELP_GAP = 2;

// The index in argv where reading starts, set by StartOptions. NextOption and OperandsAfterOptions
// must shift argv by the same amount, because optind counts within the shifted array.
int firstArgument = 1;

// Compares the full name, dashes included, and stops at the null-named entry that must end the
// table.
bool TakesNoValue(const option* longOptions, const std::string& name) {
    for (const option* o = longOptions; o->name != nullptr; ++o) {
        if (name == std::string("--") + o->name) {
            return o->has_arg == no_argument;
        }
    }
    return false;
}

[[noreturn]] void RefuseOption(int argc, char** argv, const option* longOptions) {
    std::string argument = optind - 1 < argc && optind >= 1 ? argv[optind - 1] : "";
    if (argument.compare(0, 2, "--") == 0) {
        // Without an equals sign, find gives npos and the name is the whole word. A shorter name
        // therefore means that a value was attached: "--name=1" leaves "--name".
        std::string name = argument.substr(0, argument.find('='));
        if (name.size() < argument.size() && TakesNoValue(longOptions, name)) {
            FailUsage("option " + name + " takes no value, not " + Quote(argument));
        }
        FailUsage("unknown option " + Quote(argument) + " (see --help)");
    }
    FailUsage("unknown option " + Quote(std::string("-") + (char)optopt) + " (see --help)");
}

} // namespace

void StartOptions(int first) {
    firstArgument = first;
    // Zero, not 1, makes glibc's getopt initialise itself again, so nothing is left over from an
    // earlier scan.
    optind = 0;
    opterr = 0;
}

int NextOption(int argc, char** argv, const char* shortOptions, const option* longOptions) {
    // The verb before the options is skipped as getopt skips the program's name.
    int count = argc - (firstArgument - 1);
    // With firstArgument 2, arguments[0] is the verb at argv[1] and count is argc - 1.
    char** arguments = argv + (firstArgument - 1);
    std::string grammar = GRAMMAR_PREFIX + shortOptions;
    int code = getopt_long(count, arguments, grammar.c_str(), longOptions, nullptr);
    if (code == '?') {
        RefuseOption(count, arguments, longOptions);
    }
    if (code == ':') {
        std::string argument = optind - 1 < count ? arguments[optind - 1] : "";
        // A long option is named by the word just passed; a short one by its letter in optopt, so
        // "-xo" lacking a value for o is reported as "-o".
        if (argument.compare(0, 2, "--") != 0) {
            argument = std::string("-") + (char)optopt;
        }
        FailUsage("option " + argument + " needs a value");
    }
    return code;
}

void RefuseAsUsage(const PackFailure& failure) {
    // FailUsage does not return, so the throw below is reached only by the other causes, which
    // stay as they were.
    if (failure.cause == CAUSE_REFUSED) {
        FailUsage(failure.what());
    }
    throw failure;
}

// Operands before "--" have already come out of NextOption as OPERAND; these are the words from
// optind to the end.
std::vector<std::string> OperandsAfterOptions(int argc, char** argv) {
    int count = argc - (firstArgument - 1);
    char** arguments = argv + (firstArgument - 1);
    std::vector<std::string> operands;
    for (int i = optind; i < count; ++i) {
        operands.push_back(arguments[i]);
    }
    return operands;
}

int NextOption(int argc, char** argv, const OptionTable& table) {
    return NextOption(argc, argv, table.shortOptions.c_str(), table.longOptions.data());
}

OptionTable BuildOptionTable(const std::vector<OptionDeclaration>& declarations) {
    OptionTable table;
    for (const OptionDeclaration& declared : declarations) {
        int hasValue = declared.valueName != nullptr ? required_argument : no_argument;
        // The null flag makes getopt_long return the code itself. The name is kept as a pointer,
        // so the declared string must outlive the table.
        table.longOptions.push_back(option{declared.longName, hasValue, nullptr, declared.code});
        if (declared.letter != 0) {
            table.shortOptions += declared.letter;
            if (declared.valueName != nullptr) {
                table.shortOptions += ':';
            }
        }
    }
    // getopt_long and TakesNoValue both find the end of the table by this entry.
    table.longOptions.push_back(option{nullptr, 0, nullptr, 0});
    return table;
}

std::string DescribeOptions(const std::vector<OptionDeclaration>& declarations) {
    std::string text;
    for (const OptionDeclaration& declared : declarations) {
        if (declared.help == nullptr) {
            continue;
        }
        std::string line(HELP_INDENT, ' ');
        if (declared.letter != 0) {
            line += std::string("-") + declared.letter + ", ";
        }
        line += std::string("--") + declared.longName;
        if (declared.valueName != nullptr) {
            line += std::string(" ") + declared.valueName;
        }
        std::string help = declared.help;
        if (help.empty()) {
            text += line + "\n";
            continue;
        }
        // "  -o, --output OUT" has 18 characters, and 18 + 2 fits in 24, so it is padded to the
        // column.
        if (line.size() + HELP_GAP <= HELP_COLUMN) {
            line.resize(HELP_COLUMN, ' ');
        } else {
            text += line + "\n";
            line.assign(HELP_COLUMN, ' ');
        }
        size_t start = 0;
        size_t end = 0;
        // Only the first piece of help follows the option's text; after that the line is reset to
        // blanks up to the column.
        while ((end = help.find('\n', start)) != std::string::npos) {
            text += line + help.substr(start, end - start) + "\n";
            line.assign(HELP_COLUMN, ' ');
            start = end + 1;
        }
        // The last piece has no newline of its own, and a help of one line is written entirely
        // here.
        text += line + help.substr(start) + "\n";
    }
    return text;
}

std::string LongOptionName(const std::vector<OptionDeclaration>& declarations, int code) {
    for (const OptionDeclaration& declared : declarations) {
        if (declared.code == code) {
            return std::string("--") + declared.longName;
        }
    }
    return std::string();
}
