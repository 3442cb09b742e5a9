// Raising the builder's failures and quoting user texts inside their messages.
#include "pack_failure.h"

#include <cerrno>
#include <cstring>

void Fail(const std::string& message) {
    throw PackFailure(message);
}

void FailWithSystemError(const std::string& message) {
    Fail(message + ": " + std::strerror(errno));
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        unsigned char byte = (unsigned char)c;
        quoted += (byte < 0x20 || byte == 0x7F) ? '?' : c;
    }
    return quoted + "'";
}
