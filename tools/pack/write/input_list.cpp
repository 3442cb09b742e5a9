// Reading --files-from lists and naming their paths.
#include "write/input_list.h"

#include <cstdio>

#include "base/pack_failure.h"

namespace {

// Only the exact path "-" means standard input; a file of that name can be given as "./-".
const char STANDARD_INPUT_NAME[] = "-";
const char STORED_SEPARATOR = '\\';

// Dropping empty paths here covers blank lines, doubled NULs and the final call of ReadInputList
// after a list that ends with its separator.
void AddListed(const std::string& path, std::vector<PackInput>* inputs) {
    if (!path.empty()) {
        inputs->push_back(PackInput{path, ListedStoredName(path), INPUT_LISTED});
    }
}

} // namespace

void ReadInputList(const std::string& listPath, bool nulSeparated, std::vector<PackInput>* inputs) {
    bool standardInput = listPath == STANDARD_INPUT_NAME;
    FILE* list = standardInput ? stdin : std::fopen(listPath.c_str(), "r");
    if (list == nullptr) {
        FailWithSystemError("cannot open the list of inputs " + Quote(listPath));
    }
    char end = nulSeparated ? '\0' : '\n';
    std::string path;
    // An int, not a char, so that a 0xFF byte in a path is not mistaken for EOF.
    int c = 0;
    while ((c = std::fgetc(list)) != EOF) {
        if ((char)c != end) {
            path += (char)c;
            continue;
        }
        AddListed(path, inputs);
        path.clear();
    }
    // The error state has to be read before the stream is closed.
    bool failed = std::ferror(list) != 0;
    if (!standardInput) {
        std::fclose(list);
    }
    if (failed) {
        FailWithSystemError("cannot read the list of inputs " + Quote(listPath));
    }
    // The last path may lack its separator. It is added only after the failure check, so a path
    // cut short by a read error is not taken.
    AddListed(path, inputs);
}

bool IsAbsoluteListedPath(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

std::string ListedStoredName(const std::string& path) {
    std::string stored;
    size_t start = 0;
    // The bound includes the path's size so that an empty path or one ending in a slash finishes
    // with an empty component. "/a//./b" splits into "", "a", "", "." and "b", and gives "a\b".
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string::npos ? path.size() : slash;
        std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        // Only a whole ".." component is refused, so "..a" passes, while "a/../b" fails although
        // it would stay inside.
        if (component == "..") {
            Fail("the listed path " + Quote(path) + " goes up with '..', so it has no stored " +
                 "name inside the archive; give it with --add PATH=STORED");
        }
        if (component.find(STORED_SEPARATOR) != std::string::npos) {
            Fail("the name of " + Quote(path) + " holds a character that Windows file names " +
                 "cannot hold (a backslash)");
        }
        stored += (stored.empty() ? "" : "\\") + component;
    }
    return stored;
}
