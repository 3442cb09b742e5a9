// Building the self-extracting file: the stub's bytes, then the header and one record per
// member, written to a temporary file that replaces the output only when all went well.
#pragma once

#include "pack_options.h"

// Builds options.outputPath; throws a PackFailure, leaving no output behind, on any error.
void BuildArchive(const PackOptions& options);
