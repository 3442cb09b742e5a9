// The application manifest that tells Windows the execution level to start the file with,
// so that it does not guess one from the file's name (a "setup.exe" would ask to be elevated).
#pragma once

#include <string>

const char DEFAULT_EXECUTION_LEVEL[] = "asInvoker";
const unsigned MANIFEST_RESOURCE_ID = 1;

// True for asInvoker, highestAvailable and requireAdministrator.
bool IsExecutionLevel(const std::string& level);
// The manifest text (UTF-8 XML) requesting the level.
std::string BuildManifest(const std::string& level);
