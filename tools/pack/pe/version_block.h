// The version resource (VS_VERSION_INFO): its fixed part with the file and product
// versions, one string table of key/value texts and the translation that names its language
// and code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VersionNumber {
    uint16_t parts[4] = {0, 0, 0, 0};
};

// The fixed fields that a rewritten block takes over from the stub's own.
struct FixedVersionInfo {
    VersionNumber fileVersion;
    VersionNumber productVersion;
    uint32_t flagsMask = 0x3F;
    uint32_t flags = 0;
    uint32_t operatingSystem = 0x40004;
    uint32_t fileType = 1;
    uint32_t fileSubtype = 0;
};

// A key and its value in UTF-16LE bytes, without terminating zeros.
struct VersionText {
    std::string key;
    std::string value;
};

// "A.B.C.D", one to four numbers of at most 65535 (missing ones are 0); false for any other
// text.
bool ParseVersionNumber(const std::string& text, VersionNumber* number);
// The number as the string table shows it, "A.B.C.D".
std::string FormatVersionNumber(const VersionNumber& number);
// The language that a version block names for texts in the ANSI code page: the one Windows
// pairs with it, or 0 (neutral) for a code page without one.
uint16_t LanguageOfCodePage(uint32_t codePage);
// The fixed part of an existing block; false when the block has none.
bool ReadFixedVersion(const std::vector<unsigned char>& block, FixedVersionInfo* fixed);
// A whole block: the fixed part, the texts under the key of language and code page, and the
// translation (language, code page).
std::vector<unsigned char> BuildVersionBlock(const FixedVersionInfo& fixed,
                                             const std::vector<VersionText>& texts,
                                             uint16_t language, uint16_t codePage);
