// Member flags from permissions and Wine's extended attribute, and local FILETIME stamps.
#include "member_metadata.h"

#include <cerrno>
#include <ctime>
#include <sys/xattr.h>
#include <vector>

#include "archive/archive_layout.h"
#include "base/pack_failure.h"

namespace {

// Wine keeps the DOS attributes it cannot map onto Unix permissions in this attribute, as
// hexadecimal text such as "0x22" (other writers may append binary data behind a zero).
const char DOS_ATTRIBUTE_NAME[] = "user.DOSATTRIB";
const size_t DOS_ATTRIBUTE_BUFFER_SIZE = 256;

const int64_t TICKS_PER_SECOND = 10000000;
const int64_t NANOSECONDS_PER_TICK = 100;
// FILETIME ticks from 1601-01-01 to 1970-01-01.
const int64_t UNIX_EPOCH_TICKS = 116444736000000000LL;

// The raw value of the DOS attribute; false when the file has none (or xattrs are unsupported).
bool ReadDosAttributeText(const std::string& path, std::string* text) {
    std::vector<char> buffer(DOS_ATTRIBUTE_BUFFER_SIZE);
    ssize_t length = getxattr(path.c_str(), DOS_ATTRIBUTE_NAME, buffer.data(), buffer.size());
    if (length < 0 && errno == ERANGE) {
        length = getxattr(path.c_str(), DOS_ATTRIBUTE_NAME, nullptr, 0);
        if (length > 0) {
            buffer.resize((size_t)length);
            length = getxattr(path.c_str(), DOS_ATTRIBUTE_NAME, buffer.data(), buffer.size());
        }
    }
    if (length < 0) {
        return false;
    }
    text->assign(buffer.data(), (size_t)length);
    return true;
}

int ParseHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "0x" and at least one hex digit; whatever follows the digits is ignored.
bool ParseDosAttribute(const std::string& text, uint32_t* attributes) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return false;
    }
    uint32_t value = 0;
    size_t digits = 0;
    for (size_t i = 2; i < text.size() && ParseHexDigit(text[i]) >= 0 && digits < 8; ++i) {
        value = value * 16 + (uint32_t)ParseHexDigit(text[i]);
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    *attributes = value;
    return true;
}

} // namespace

uint32_t MapPlatformAttributes(uint32_t attributes) {
    uint32_t flags = 0;
    if (attributes & ATTRIBUTE_READONLY) {
        flags |= ENTRY_READONLY;
    }
    // Hidden and system sit crosswise in the member bits.
    if (attributes & ATTRIBUTE_HIDDEN) {
        flags |= ENTRY_HIDDEN;
    }
    if (attributes & ATTRIBUTE_SYSTEM) {
        flags |= ENTRY_SYSTEM;
    }
    if (attributes & ATTRIBUTE_ARCHIVE) {
        flags |= ENTRY_ARCHIVE;
    }
    return flags;
}

uint32_t ReadMemberFlags(const std::string& path, const struct stat& status,
                         const std::string& leafName) {
    bool isDirectory = S_ISDIR(status.st_mode);
    uint32_t flags = isDirectory ? ENTRY_DIRECTORY : 0;
    if ((status.st_mode & S_IWUSR) == 0) {
        flags |= ENTRY_READONLY;
    }
    std::string text;
    uint32_t attributes = 0;
    if (ReadDosAttributeText(path, &text) && ParseDosAttribute(text, &attributes)) {
        return flags | MapPlatformAttributes(attributes);
    }
    // What Wine reports for a file without a stored DOS attribute.
    if (!isDirectory) {
        flags |= ENTRY_ARCHIVE;
    }
    if (!leafName.empty() && leafName[0] == '.') {
        flags |= ENTRY_HIDDEN;
    }
    return flags;
}

uint64_t ToLocalFileTime(const struct timespec& modified) {
    struct tm local;
    if (localtime_r(&modified.tv_sec, &local) == nullptr) {
        Fail("cannot convert a modification time to local time");
    }
    // The local wall-clock time read as if it were UTC gives the local FILETIME.
    int64_t localSeconds = (int64_t)timegm(&local);
    int64_t ticks = localSeconds * TICKS_PER_SECOND + modified.tv_nsec / NANOSECONDS_PER_TICK +
                    UNIX_EPOCH_TICKS;
    return ticks < 0 ? 0 : (uint64_t)ticks;
}
