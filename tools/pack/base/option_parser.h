// The command-line grammar every verb shares, on top of getopt_long: --option value and
// --option=value, short options, "--" ending the options, operands in their places among the
// options, and one-line refusals of what the grammar does not allow.
#pragma once

#include <getopt.h>
#include <string>
#include <vector>

// What NextOption returns for an operand (a word that is no option); optarg holds it.
const int OPERAND = 1;

// Starts reading argv[first..argc-1]; argv[0] stays the program's name for getopt.
void StartOptions(int first);
// The next option's short letter or long option's value, OPERAND for an operand, or -1 when
// the options have ended (see OperandsAfterOptions). Throws a
// PackFailure for an unknown option, a value missing, or a value given to an option
// that takes none.
int NextOption(int argc, char** argv, const char* shortOptions, const option* longOptions);
// The operands behind "--", once NextOption has returned -1.
std::vector<std::string> OperandsAfterOptions(int argc, char** argv);
