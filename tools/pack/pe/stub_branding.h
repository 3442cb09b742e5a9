// Branding: the product's own icon, version information, execution level, captions and
// notice put into the stub's resources, and the mark that has an install run end with the
// installer's exit code. The stub's resource section is rebuilt from its own resources plus
// the new ones, and string 1 is stamped with the size of the rebuilt stub.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/option_parser.h"
#include "version_block.h"

struct BrandingOptions {
    std::string iconPath;
    bool fileVersionGiven = false;
    VersionNumber fileVersion;
    bool productVersionGiven = false;
    VersionNumber productVersion;
    // KEY and VALUE of each --version-string, in UTF-8, in the order given.
    std::vector<std::pair<std::string, std::string>> versionStrings;
    // Empty until --execution-level is given.
    std::string executionLevel;
    // The main dialog's caption and the message boxes' (string 3), and the main dialog's
    // notice, in UTF-8.
    bool titleGiven = false;
    std::string title;
    bool noticeGiven = false;
    std::string notice;
    // --installer-exit-code: the mark that the stub looks for after the installer has ended.
    bool installerExitCode = false;
};

struct BrandedStub {
    std::vector<unsigned char> bytes;
    size_t checksumOffset = 0;
};

// The branding options with their help: the file's icon, version information and execution
// level, in the order of the help text. Their codes lie above the packing options', with
// which they share create's table.
const std::vector<OptionDeclaration>& BrandingOptionDeclarations();
// Applies the branding option (its long name with the dashes, such as "--icon") with its value
// (empty for --installer-exit-code, which takes none) and checks the value; false for an
// option that is no branding option. Throws a PackFailure on a bad value.
bool ApplyBrandingOption(const std::string& option, const std::string& value,
                         BrandingOptions* branding);
// True when any branding option was given; without one the stub is copied as it is.
bool HasBranding(const BrandingOptions& branding);
// The branded copy of the stub, its texts in the code page's language; throws a PackFailure
// on an icon that is none or makes the stub too large, a text the code page cannot hold, or
// a stub whose resources cannot be rebuilt (or that has no main dialog to hold a title or a
// notice). Notes a title or notice wider than the dialog shows.
BrandedStub BrandStub(const BrandingOptions& branding, const std::string& stubPath,
                      uint32_t codePage);
