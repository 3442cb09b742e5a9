// The command-line options -D, -I and -P, parsed from the command tail into the RunContext
// and checked against the loaded archive.
#pragma once

#include "run_context.h"

// 1 when the options are valid for this archive, 0 when the command line is invalid.
int ParseOptions(RunContext* context, const char* commandTail);
