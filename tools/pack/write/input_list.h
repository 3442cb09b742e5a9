// The lists of inputs that --files-from reads, as tar reads them: one path a line, or paths
// ended by NUL bytes as find -print0 writes them, each stored under its own path relative to
// the current directory, so that a listed tree keeps its shape in the archive.
#pragma once

#include <string>
#include <vector>

#include "write/pack_options.h"

// Reads the list (- = standard input) and appends a listed input for each path in it; empty
// entries are skipped, and a path keeps its blanks, any '=' and, NUL-separated, any newline.
void ReadInputList(const std::string& listPath, bool nulSeparated, std::vector<PackInput>* inputs);
// The stored name of a listed path in UTF-8 with backslashes: its components, leading slashes
// and "." components dropped (empty for the current directory itself). Throws a PackFailure
// for a ".." component, which would name a place outside the extraction folder, and for a
// component holding a backslash, which the archive would take for a separator.
std::string ListedStoredName(const std::string& path);
// True when the path starts with a slash, which its stored name drops.
bool IsAbsoluteListedPath(const std::string& path);
