// The command-line grammar every verb shares, on top of getopt_long: --option value and
// --option=value, short options, "--" ending the options, operands in their places among the
// options, and one-line refusals of what the grammar does not allow. Each option is declared
// once, beside the code that uses it, with its help; the getopt_long table and the help text's
// option lines are both built here from those declarations.
#pragma once

#include <getopt.h>
#include <string>
#include <vector>

#include "pack_failure.h"

// What NextOption returns for an operand (a word that is no option); optarg holds it.
const int OPERAND = 1;
// The first code of an option without a short letter, above every letter. Groups of options
// that share a verb's table take codes this many apart.
const int FIRST_LONG_OPTION_CODE = 256;
const int OPTION_GROUP_CODES = 256;

// One option as its verb declares it: the long name; the short letter, or 0; the name of its
// value in the help text, or null when it takes none; the code NextOption returns for it (its
// letter, or a code of its own); and its help, lines joined by newlines. A null help leaves
// the option out of the help text; an empty one lists the option alone on its line, sharing
// the help of the option that follows.
struct OptionDeclaration {
    const char* longName;
    char letter;
    const char* valueName;
    int code;
    const char* help;
};

// A verb's options for getopt_long: the long options, ended by the empty entry, and the short
// letters, in the order of the declarations.
struct OptionTable {
    std::vector<option> longOptions;
    std::string shortOptions;
};

OptionTable BuildOptionTable(const std::vector<OptionDeclaration>& declarations);
// The help text's lines for the options, in their order: "  -o, --output OUT" and the first
// line of its help at the help column, or the help on the lines below when the option's own
// text reaches the column.
std::string DescribeOptions(const std::vector<OptionDeclaration>& declarations);
// "--" and the long name of the option with the code; empty when there is none.
std::string LongOptionName(const std::vector<OptionDeclaration>& declarations, int code);

// Starts reading argv[first..argc-1]; argv[0] stays the program's name for getopt.
void StartOptions(int first);
// The next option's short letter or long option's value, OPERAND for an operand, or -1 when
// the options have ended (see OperandsAfterOptions). Throws a
// PackFailure for an unknown option, a value missing, or a value given to an option
// that takes none.
int NextOption(int argc, char** argv, const char* shortOptions, const option* longOptions);
int NextOption(int argc, char** argv, const OptionTable& table);
// Throws the failure again, a refused value turned into a mistake on the command line: an
// option's value that its rules do not allow is a usage error, while a list that cannot be
// read stays an input failure.
[[noreturn]] void RefuseAsUsage(const PackFailure& failure);
// The operands behind "--", once NextOption has returned -1.
std::vector<std::string> OperandsAfterOptions(int argc, char** argv);
