// Writing the dependency file: the output as given, the paths read made absolute against the
// working folder, each once, escaped as Make and Ninja read a rule (a blank or # behind a
// backslash, $ doubled).
#include "depfile_writer.h"

#include <climits>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "output_file.h"
#include "base/pack_failure.h"

namespace {

const mode_t DEPFILE_PERMISSIONS = 0666;
const char CONTINUED_LINE[] = " \\\n  ";

std::string WorkingFolder() {
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) {
        FailWithSystemError("cannot name the working folder for --depfile");
    }
    return folder;
}

std::string EscapePath(const std::string& path) {
    std::string escaped;
    for (char c : path) {
        if (c == '\n' || c == '\r') {
            Fail("--depfile cannot name " + Quote(path) +
                 ": a dependency file holds no line break");
        }
        if (c == ' ' || c == '\t' || c == '#') {
            escaped += '\\';
        }
        if (c == '$') {
            escaped += '$';
        }
        escaped += c;
    }
    return escaped;
}

// Absolute paths, each once, in the order first named.
struct PathList {
    std::string folder;
    std::set<std::string> seen;
    std::vector<std::string> paths;
};

void AddPath(PathList* list, const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::string absolute = path[0] == '/' ? path : list->folder + "/" + path;
    if (list->seen.insert(absolute).second) {
        list->paths.push_back(absolute);
    }
}

// The permission bits of a new file as the user's umask leaves them.
mode_t NewFilePermissions() {
    mode_t mask = umask(0);
    umask(mask);
    return DEPFILE_PERMISSIONS & ~mask;
}

} // namespace

std::string DescribeDependencies(const PackOptions& options,
                                 const std::vector<PackMember>& members) {
    PathList read;
    read.folder = WorkingFolder();
    AddPath(&read, options.stubPath);
    AddPath(&read, options.branding.iconPath);
    for (const std::string& list : options.inputLists) {
        AddPath(&read, list);
    }
    // An input folder is read for its entries: a member added or removed changes its time.
    for (const PackInput& input : options.inputs) {
        AddPath(&read, input.path);
    }
    for (const PackMember& member : members) {
        AddPath(&read, member.sourcePath);
    }
    // The output as the build system names it, relative to the working folder it runs the
    // pack in; a build system that reads the rule back matches its target by this name.
    std::string rule = EscapePath(options.outputPath) + ":";
    for (const std::string& path : read.paths) {
        rule += CONTINUED_LINE + EscapePath(path);
    }
    return rule + "\n";
}

void WriteDepfile(const std::string& path, const std::string& rule) {
    OutputFile depfile = CreateOutputFile(path, NewFilePermissions());
    try {
        if (std::fwrite(rule.data(), 1, rule.size(), depfile.file) != rule.size()) {
            FailWithSystemError("cannot write the dependency file " + Quote(path));
        }
        CommitOutputFile(&depfile);
    } catch (...) {
        DiscardOutputFile(&depfile);
        throw;
    }
}
