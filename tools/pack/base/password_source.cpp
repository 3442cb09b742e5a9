// Reading a password from a file or the environment.
#include "base/password_source.h"

#include <cstdio>
#include <cstdlib>

#include "base/pack_failure.h"

namespace {

// Fetches a password, either from the first line of a file or standard input, or by choosing
// between a command-line value and the environment.
const char STANDARD_INPUT_NAME[] = "-";

} // namespace

std::string ReadPasswordFile(const std::string& path) {
    bool standardInput = path == STANDARD_INPUT_NAME;
    FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        FailWithSystemError("cannot open the password file " + Quote(path));
    }
    std::string line;
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        line += (char)c;
    }
    // The error flag is read before the stream is closed, because it can't be asked for
    // afterwards; standard input stays open.
    bool failed = std::ferror(file) != 0;
    if (!standardInput) {
        std::fclose(file);
    }
    if (failed) {
        FailWithSystemError("cannot read the password file " + Quote(path));
    }
    // One CR at most is dropped, so "abc\r\n" gives "abc".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string ChoosePassword(const std::string& given, bool wasGiven, bool* fromEnvironment) {
    *fromEnvironment = false;
    // An empty password that was given still wins over the environment.
    if (wasGiven) {
        return given;
    }
    const char* value = std::getenv(PASSWORD_VARIABLE);
    if (value == nullptr) {
        return std::string();
    }
    *fromEnvironment = *value != 0;
    return value;
}
