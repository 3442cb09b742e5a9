// The dependency file of --depfile: every file and folder that a pack reads, as a Make rule
// for the output, so that a build system (Make, Ninja) packs again exactly when one of them
// changes, a file added to or taken from an input folder included.
#pragma once

#include <string>
#include <vector>

#include "member_list.h"
#include "pack_options.h"

// The rule "OUTPUT: PATH..." over the stub, the icon, the lists of inputs, the inputs and
// every member's file or folder: the output as given, each path read absolute. Throws a PackFailure
// for a path that a dependency file cannot hold (one with a line break).
std::string DescribeDependencies(const PackOptions& options,
                                 const std::vector<PackMember>& members);
// Writes the rule to the path in place of what was there, whole or not at all.
void WriteDepfile(const std::string& path, const std::string& rule);
