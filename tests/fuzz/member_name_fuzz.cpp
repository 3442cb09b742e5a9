// Fuzz target: the member name check, in the code page that the first input byte picks.
// Where names split into components byte by byte (single-byte pages, or ASCII names), a
// plain rule written out here must give the same answer: not empty, no leading separator, no
// colon, no slash, no byte Windows names cannot hold, no component of only dots and blanks
// with two or more dots, no folder component that is empty or ends in a dot or a blank, a
// last component that keeps something once its dots and blanks are dropped, no device name.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/member_name.h"
#include "code_pages.h"

static void Require(bool condition) {
    if (!condition) {
        abort();
    }
}

static bool IsSeparatorByte(char c) {
    return c == '\\' || c == '/';
}

// Trailing dots and blanks fall away, so any mix of them with two dots may be the parent.
static bool IsParentLike(const std::string& component) {
    return component.find_first_not_of(". ") == std::string::npos &&
           std::count(component.begin(), component.end(), '.') >= 2;
}

// 1, 2 and 3 in superscript where the page has them as single bytes.
static bool IsSuperscriptDigit(unsigned char c, uint32_t codePage) {
    bool western = codePage >= 1252 && codePage <= 1258;
    if (!western) {
        return false;
    }
    return c == 0xB2 || c == 0xB3 || (c == 0xB9 && codePage != 1253);
}

static bool IsDevice(const std::string& component, uint32_t codePage) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') {
            c = (char)(c - 'a' + 'A');
        }
    }
    const char* fixedNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : fixedNames) {
        if (base == name) {
            return true;
        }
    }
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) {
        return false;
    }
    unsigned char digit = (unsigned char)base[3];
    return (digit >= '0' && digit <= '9') || IsSuperscriptDigit(digit, codePage);
}

static std::vector<std::string> SplitBytewise(const std::string& name) {
    std::vector<std::string> components(1);
    for (char c : name) {
        if (IsSeparatorByte(c)) {
            components.emplace_back();
        } else {
            components.back() += c;
        }
    }
    return components;
}

static bool StaysBelow(const std::string& name) {
    if (!name.empty() && IsSeparatorByte(name[0])) {
        return false;
    }
    if (name.find(':') != std::string::npos) {
        return false;
    }
    for (const std::string& component : SplitBytewise(name)) {
        if (IsParentLike(component)) {
            return false;
        }
    }
    return true;
}

// Bytes that are never the second byte of a double-byte character, so a name that holds one
// anywhere is refused in every code page.
static bool HoldsAlwaysRefusedByte(const std::string& name) {
    for (char c : name) {
        unsigned char byte = (unsigned char)c;
        if (byte < 0x20 || strchr("/:*?<>\"", c) != nullptr) {
            return true;
        }
    }
    return false;
}

static bool IsDroppedByte(char c) {
    return c == '.' || c == ' ';
}

// The components between backslashes as Windows keeps them: folders whole, the last one with
// something left once its trailing dots and blanks are gone.
static bool KeepsEveryComponent(const std::string& name) {
    std::vector<std::string> components(1);
    for (char c : name) {
        if (c == '\\') {
            components.emplace_back();
        } else {
            components.back() += c;
        }
    }
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        if (components[i].empty() || IsDroppedByte(components[i].back())) {
            return false;
        }
    }
    return components.back().find_first_not_of(". ") != std::string::npos;
}

// In a single-byte page "|" is refused too.
static bool HoldsForbiddenByte(const std::string& name) {
    return name.find('|') != std::string::npos || HoldsAlwaysRefusedByte(name);
}

static bool NamesNoDevice(const std::string& name, uint32_t codePage) {
    for (const std::string& component : SplitBytewise(name)) {
        if (IsDevice(component, codePage)) {
            return false;
        }
    }
    return true;
}

static bool IsAscii(const std::string& name) {
    for (char c : name) {
        if ((unsigned char)c >= 0x80) {
            return false;
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    uint32_t codePage = PickCodePage(data[0]);
    // The check reads a zero-terminated name; the range check only the bytes it is given,
    // so both get exactly sized copies.
    std::vector<char> range(data + 1, data + size);
    IsReservedDeviceName(range.data(), range.data() + range.size(), codePage);
    std::string name(range.begin(), range.end());
    name = name.substr(0, name.find('\0'));
    std::vector<char> terminated(name.begin(), name.end());
    terminated.push_back(0);
    bool safe = IsSafeMemberName(terminated.data(), codePage) != 0;
    Require(safe == (FindMemberNameFault(terminated.data(), codePage) == NAME_FINE));

    if (safe) {
        Require(!name.empty() && StaysBelow(name) && !HoldsAlwaysRefusedByte(name));
    }
    if (!IsDoubleByteCodePage(codePage) || IsAscii(name)) {
        Require(safe == (!name.empty() && StaysBelow(name) && !HoldsForbiddenByte(name) &&
                         KeepsEveryComponent(name) && NamesNoDevice(name, codePage)));
    }

    // Dropping trailing dots and blanks keeps a prefix that ends in neither.
    const char* start = range.data();
    const char* end = start + range.size();
    const char* kept = DropTrailingDotsAndBlanks(start, end);
    Require(kept >= start && kept <= end);
    Require(kept == start || !IsDroppedByte(kept[-1]));
    for (const char* p = kept; p < end; ++p) {
        Require(IsDroppedByte(*p));
    }
    return 0;
}
