// Checking member names in the form the stub reads them: the code page's bytes, read back
// into UTF-8 where letter case is folded, with the stub's own name rule deciding which bytes
// mean something in a name.
#include "stored_name.h"

#include <cstdio>
#include <vector>

#include "archive/member_name.h"
#include "read/archive_check.h"
#include "base/code_page.h"
#include "base/pack_failure.h"

namespace {

const char STORED_SEPARATOR = '\\';
// The platform takes a slash for a separator as well.
const char SLASH = '/';
// A letter on either side, so that the probe tests the byte inside a component.
const char PROBE_LETTER = 'a';
const size_t BYTE_TEXT_SIZE = 8;

// The stub's rule decides: the byte inside a name is refused, or at the end of a component
// is dropped by Windows.
bool MeansSomethingInNames(unsigned char byte, uint32_t codePage) {
    std::string inside = std::string(1, PROBE_LETTER) + (char)byte + PROBE_LETTER;
    std::string atEnd = std::string(1, PROBE_LETTER) + (char)byte;
    const char* end = atEnd.data() + atEnd.size();
    return byte == STORED_SEPARATOR || FindMemberNameFault(inside.c_str(), codePage) != NAME_FINE ||
           DropTrailingDotsAndBlanks(atEnd.data(), end) != end;
}

std::string ShowByte(unsigned char byte) {
    char text[BYTE_TEXT_SIZE];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// The stored name read back into UTF-8, where a backslash byte is always a separator, as it
// is in the stored bytes wherever it is no second byte of a double-byte character.
std::string ReadBack(const std::string& storedName, const std::string& displayName,
                     uint32_t codePage) {
    std::string utf8;
    return ConvertFromCodePage(storedName, codePage, &utf8) ? utf8 : displayName;
}

} // namespace

void CheckCharactersKeepMeaning(const std::string& displayName, uint32_t codePage) {
    for (const AsciiStandIn& standIn : FindAsciiStandIns(displayName, codePage)) {
        if (!MeansSomethingInNames(standIn.byte, codePage)) {
            continue;
        }
        std::string stored = "byte " + ShowByte(standIn.byte) + " (" +
                             Quote(std::string(1, (char)standIn.byte)) + ")";
        if (standIn.byte == STORED_SEPARATOR || standIn.byte == SLASH) {
            Fail("the name " + Quote(displayName) + " holds " + Quote(standIn.character) +
                 ", which code page " + std::to_string(codePage) + " stores as " + stored +
                 ", a folder separator on Windows");
        }
        Fail("the name " + Quote(displayName) + " holds " + Quote(standIn.character) +
             ", which code page " + std::to_string(codePage) + " stores as " + stored +
             ", a character with a meaning of its own in Windows file names");
    }
}

std::string TakeStoredLeaf(const std::string& storedName, const std::string& displayName,
                           uint32_t codePage) {
    std::string utf8 = ReadBack(storedName, displayName, codePage);
    size_t separator = utf8.rfind(STORED_SEPARATOR);
    return separator == std::string::npos ? utf8 : utf8.substr(separator + 1);
}

std::u32string FoldStoredName(const std::string& storedName, const std::string& displayName,
                              uint32_t codePage) {
    return FoldWindowsPath(ReadBack(storedName, displayName, codePage));
}

std::vector<std::string> SplitStoredName(const std::string& storedName,
                                         const std::string& displayName, uint32_t codePage) {
    return SplitWindowsPath(ReadBack(storedName, displayName, codePage));
}
