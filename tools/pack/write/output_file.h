// The output is written to a temporary file beside it and renamed into place only when
// complete, so a failed or interrupted run (SIGINT, SIGTERM, SIGHUP) never leaves a partial
// self-extracting file behind, nor one under a name that could be taken for the output.
// The output "-" is standard output: the file is written to an anonymous temporary file (the
// header is written last) and copied there once complete, so a failed run writes nothing.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

// The output path that names standard output.
const char STANDARD_OUTPUT_NAME[] = "-";

struct OutputFile {
    std::string finalPath;
    std::string temporaryPath;
    FILE* file = nullptr;
};

// Creates the temporary file beside finalPath with the given permission bits; for "-", an
// anonymous one, refused when standard output is a terminal.
OutputFile CreateOutputFile(const std::string& finalPath, mode_t permissions);
// Flushes, closes and renames the temporary file to its final name. On failure the
// temporary file is left for DiscardOutputFile.
void CommitOutputFile(OutputFile* output);
// Closes and removes the temporary file; does nothing once committed or never created.
void DiscardOutputFile(OutputFile* output);
