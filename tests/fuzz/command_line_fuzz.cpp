// Fuzz target: the command tail behind the program name, and the offset text of string 1.
// The tail lies inside the command line and starts at its end or at a byte that is no blank.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "run/command_line.h"

static void Require(bool condition) {
    if (!condition) {
        abort();
    }
}

static void CheckTail(const char* line) {
    size_t length = strlen(line);
    const char* tail = FindCommandTail(line);
    Require(tail >= line && tail <= line + length);
    // A quoted name runs to the next quote, which belongs to it, or to the end; a bare name
    // is every byte above the blanks up to the first that is not.
    const char* nameEnd = line;
    if (line[0] == '"') {
        const char* closing = strchr(line + 1, '"');
        nameEnd = closing == nullptr ? line + length : closing + 1;
    } else {
        while ((unsigned char)*nameEnd > 0x20) {
            ++nameEnd;
        }
    }
    Require(tail >= nameEnd);
    for (const char* p = nameEnd; p < tail; ++p) {
        Require(IsBlank((unsigned char)*p));
    }
    Require(*tail == 0 || !IsBlank((unsigned char)*tail));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> line(data, data + size);
    line.push_back(0);
    CheckTail(line.data());

    // Up to the five digits that string 1 can hold, the offset is the decimal number.
    if (size < OFFSET_TEXT_BUFFER_SIZE) {
        uint32_t value = ParseArchiveOffset(line.data());
        if (size > 0 && strspn(line.data(), "0123456789") == size) {
            Require(value == (uint32_t)strtoul(line.data(), nullptr, 10));
        }
    } else {
        ParseArchiveOffset(line.data());
    }
    return 0;
}
