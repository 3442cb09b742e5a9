// Checking the code page and time zone options of create and of the reading verbs.
#include "option_values.h"

#include <cstdlib>
#include <sys/stat.h>

#include "code_page.h"
#include "option_parser.h"
#include "pack_failure.h"

namespace {

const size_t MAX_CODE_PAGE_DIGITS = 5;
const char ZONE_DIRECTORY[] = "/usr/share/zoneinfo";

} // namespace

uint32_t ParseCodePage(const std::string& text) {
    uint32_t value = 0;
    if (text.empty() || text.size() > MAX_CODE_PAGE_DIGITS) {
        FailUsage("--codepage needs a code page number such as 1252 or 932, not " + Quote(text));
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            FailUsage("--codepage needs a code page number such as 1252 or 932, not " +
                      Quote(text));
        }
        value = value * 10 + (uint32_t)(c - '0');
    }
    try {
        CheckCodePageKnown(value);
    } catch (const PackFailure& failure) {
        RefuseAsUsage(failure);
    }
    return value;
}

// A zone of the time zone database, or a rule such as "UTC0" or "JST-9": the C library takes
// any other text for UTC without a word, which would store wrong times.
std::string ParseTimeZone(const std::string& zone) {
    bool isRule = false;
    for (size_t i = 0; i < zone.size(); ++i) {
        if (zone[i] >= '0' && zone[i] <= '9' && i >= 3) {
            isRule = true;
        }
    }
    const char* directory = std::getenv("TZDIR");
    std::string file = std::string(directory && *directory ? directory : ZONE_DIRECTORY) + "/" +
                       (zone[0] == ':' ? zone.substr(1) : zone);
    struct stat status;
    bool isZone = !zone.empty() && zone[0] != '/' && zone.find("..") == std::string::npos &&
                  stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (!isZone && !isRule) {
        FailUsage("--timezone " + Quote(zone) + " is no time zone known here (such as " +
                  "Europe/Berlin, UTC or a rule like JST-9)");
    }
    return zone;
}
