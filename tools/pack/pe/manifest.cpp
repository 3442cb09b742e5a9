// Writing the application manifest.
#include "manifest.h"

namespace {

const char* const EXECUTION_LEVELS[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

// Ends inside the attribute's quotes, and MANIFEST_TAIL begins with the closing one, so the two
// form XML only with a level between them.
const char MANIFEST_HEAD[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
    "    <security>\n"
    "      <requestedPrivileges>\n"
    "        <requestedExecutionLevel level=\"";
const char MANIFEST_TAIL[] = "\" uiAccess=\"false\"/>\n"
                             "      </requestedPrivileges>\n"
                             "    </security>\n"
                             "  </trustInfo>\n"
                             "</assembly>\n";

} // namespace

bool IsExecutionLevel(const std::string& level) {
    for (const char* known : EXECUTION_LEVELS) {
        // The comparison is exact and minds case, so "asinvoker" is not accepted.
        if (level == known) {
            return true;
        }
    }
    return false;
}

// The level goes in without escaping, so it has to be one that IsExecutionLevel accepts.
std::string BuildManifest(const std::string& level) {
    return MANIFEST_HEAD + level + MANIFEST_TAIL;
}
