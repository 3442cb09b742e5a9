// Reading options with getopt_long, its own messages turned off in favour of ours.
#include "option_parser.h"

#include "pack_failure.h"

namespace {

// "-" returns operands in order among the options (whatever POSIXLY_CORRECT says); ":"
// tells a missing value apart from an unknown option.
const std::string GRAMMAR_PREFIX = "-:";

int firstArgument = 1;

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
        std::string name = argument.substr(0, argument.find('='));
        if (name.size() < argument.size() && TakesNoValue(longOptions, name)) {
            Fail("option " + name + " takes no value, not " + Quote(argument));
        }
        Fail("unknown option " + Quote(argument) + " (see --help)");
    }
    Fail("unknown option " + Quote(std::string("-") + (char)optopt) + " (see --help)");
}

} // namespace

void StartOptions(int first) {
    firstArgument = first;
    optind = 0;
    opterr = 0;
}

int NextOption(int argc, char** argv, const char* shortOptions, const option* longOptions) {
    // The verb before the options is skipped as getopt skips the program's name.
    int count = argc - (firstArgument - 1);
    char** arguments = argv + (firstArgument - 1);
    std::string grammar = GRAMMAR_PREFIX + shortOptions;
    int code = getopt_long(count, arguments, grammar.c_str(), longOptions, nullptr);
    if (code == '?') {
        RefuseOption(count, arguments, longOptions);
    }
    if (code == ':') {
        std::string argument = optind - 1 < count ? arguments[optind - 1] : "";
        if (argument.compare(0, 2, "--") != 0) {
            argument = std::string("-") + (char)optopt;
        }
        Fail("option " + argument + " needs a value");
    }
    return code;
}

std::vector<std::string> OperandsAfterOptions(int argc, char** argv) {
    int count = argc - (firstArgument - 1);
    char** arguments = argv + (firstArgument - 1);
    std::vector<std::string> operands;
    for (int i = optind; i < count; ++i) {
        operands.push_back(arguments[i]);
    }
    return operands;
}
