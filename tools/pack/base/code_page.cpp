// Code page conversion through iconv and the letter-case folding of names.
#include "code_page.h"

#include <cerrno>
#include <clocale>
#include <cwctype>
#include <iconv.h>
#include <vector>

#include "pack_failure.h"

namespace {

const char SOURCE_ENCODING[] = "UTF-8";
const char WIDE_ENCODING[] = "UTF-32LE";
const char RESOURCE_ENCODING[] = "UTF-16LE";
// Folding needs a locale that knows every letter, whatever the packing machine's own is.
const char FOLDING_LOCALE[] = "C.UTF-8";
// A double-byte code page at most doubles a character; four bytes cover any.
const size_t BYTES_PER_CHARACTER = 4;
const size_t UTF32_UNIT_SIZE = 4;

// The lowest byte that is not ASCII.
const unsigned char FIRST_NON_ASCII_BYTE = 0x80;
// Windows' single-byte pages, and the end of the range 80-9F in which they read a byte they
// leave undefined as the control character U+0080-U+009F, written C2 80 to C2 9F in UTF-8.
const uint32_t FIRST_WINDOWS_SINGLE_BYTE_PAGE = 1250;
const uint32_t LAST_WINDOWS_SINGLE_BYTE_PAGE = 1258;
const unsigned char LAST_C1_BYTE = 0x9F;
const unsigned char UTF8_C1_LEAD = 0xC2;

std::string IconvName(uint32_t codePage) {
    return "CP" + std::to_string(codePage);
}

// The UTF-8 sequence that starts at the position, for naming it in a message.
std::string TakeCharacter(const std::string& utf8, size_t position) {
    size_t end = position + 1;
    while (end < utf8.size() && ((unsigned char)utf8[end] & 0xC0) == 0x80) {
        ++end;
    }
    return utf8.substr(position, end - position);
}

// Converts with iconv; false, with *failedAt set to the input position, on a character that
// cannot be converted or is not valid input.
bool Convert(const std::string& input, const char* from, const char* to, std::string* output,
             size_t* failedAt) {
    iconv_t converter = iconv_open(to, from);
    if (converter == (iconv_t)-1) {
        FailWithSystemError(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    std::vector<char> in(input.begin(), input.end());
    std::vector<char> out(input.size() * BYTES_PER_CHARACTER + BYTES_PER_CHARACTER);
    char* inPointer = in.data();
    size_t inLeft = in.size();
    char* outPointer = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (result == (size_t)-1) {
        *failedAt = (size_t)(inPointer - in.data());
        return false;
    }
    // A conversion that replaced a character instead of failing changed the text.
    if (result != 0) {
        *failedAt = 0;
        return false;
    }
    output->assign(out.data(), (size_t)(outPointer - out.data()));
    return true;
}

} // namespace

void CheckCodePageKnown(uint32_t codePage) {
    iconv_t converter = iconv_open(IconvName(codePage).c_str(), SOURCE_ENCODING);
    if (converter == (iconv_t)-1) {
        Fail("--codepage " + std::to_string(codePage) + " is a code page that iconv does not know");
    }
    iconv_close(converter);
}

std::string ConvertToCodePage(const std::string& utf8, uint32_t codePage, const std::string& what) {
    std::string converted;
    size_t failedAt = 0;
    if (Convert(utf8, SOURCE_ENCODING, IconvName(codePage).c_str(), &converted, &failedAt)) {
        return converted;
    }
    std::string ignored;
    size_t invalidAt = 0;
    if (!Convert(utf8, SOURCE_ENCODING, WIDE_ENCODING, &ignored, &invalidAt)) {
        Fail(what + " is not valid UTF-8");
    }
    Fail(what + " holds " + Quote(TakeCharacter(utf8, failedAt)) + ", which code page " +
         std::to_string(codePage) + " cannot hold");
}

bool ConvertFromCodePage(const std::string& text, uint32_t codePage, std::string* utf8) {
    bool windowsSingleByte =
        codePage >= FIRST_WINDOWS_SINGLE_BYTE_PAGE && codePage <= LAST_WINDOWS_SINGLE_BYTE_PAGE;
    std::string name = IconvName(codePage);
    utf8->clear();
    size_t start = 0;
    for (;;) {
        std::string piece;
        size_t failedAt = 0;
        if (Convert(text.substr(start), name.c_str(), SOURCE_ENCODING, &piece, &failedAt)) {
            *utf8 += piece;
            return true;
        }
        // Windows reads a byte that its single-byte page leaves undefined in 80-9F as the
        // control character of the same number, as Wine does: such a name is a name there.
        size_t at = start + failedAt;
        unsigned char byte = at < text.size() ? (unsigned char)text[at] : 0;
        if (!windowsSingleByte || byte < FIRST_NON_ASCII_BYTE || byte > LAST_C1_BYTE ||
            !Convert(text.substr(start, failedAt), name.c_str(), SOURCE_ENCODING, &piece,
                     &failedAt)) {
            return false;
        }
        *utf8 += piece;
        *utf8 += (char)UTF8_C1_LEAD;
        *utf8 += (char)byte;
        start = at + 1;
    }
}

std::string ShowInUtf8(const std::string& text, uint32_t codePage) {
    std::string utf8;
    if (ConvertFromCodePage(text, codePage, &utf8)) {
        return utf8;
    }
    static const char DIGITS[] = "0123456789abcdef";
    std::string shown;
    for (char c : text) {
        unsigned char byte = (unsigned char)c;
        if (byte < 0x80) {
            shown += c;
        } else {
            shown += std::string("\\x") + DIGITS[byte >> 4] + DIGITS[byte & 15];
        }
    }
    return shown;
}

std::string ConvertToUtf16(const std::string& utf8, const std::string& what) {
    std::string converted;
    size_t failedAt = 0;
    if (!Convert(utf8, SOURCE_ENCODING, RESOURCE_ENCODING, &converted, &failedAt)) {
        Fail(what + " is not valid UTF-8");
    }
    return converted;
}

std::u32string FoldLetterCase(const std::string& utf8) {
    static locale_t folding = newlocale(LC_CTYPE_MASK, FOLDING_LOCALE, (locale_t)0);
    std::string wide;
    size_t failedAt = 0;
    if (!Convert(utf8, SOURCE_ENCODING, WIDE_ENCODING, &wide, &failedAt)) {
        Fail(Quote(utf8) + " is not valid UTF-8");
    }
    std::u32string folded;
    for (size_t i = 0; i + UTF32_UNIT_SIZE <= wide.size(); i += UTF32_UNIT_SIZE) {
        char32_t c = (char32_t)(unsigned char)wide[i] | (char32_t)(unsigned char)wide[i + 1] << 8 |
                     (char32_t)(unsigned char)wide[i + 2] << 16 |
                     (char32_t)(unsigned char)wide[i + 3] << 24;
        if (folding != (locale_t)0) {
            c = (char32_t)towupper_l((wint_t)c, folding);
        } else if (c >= 'a' && c <= 'z') {
            c = c - 'a' + 'A';
        }
        folded.push_back(c);
    }
    return folded;
}

std::vector<AsciiStandIn> FindAsciiStandIns(const std::string& utf8, uint32_t codePage) {
    std::vector<AsciiStandIn> standIns;
    for (size_t position = 0; position < utf8.size();) {
        std::string character = TakeCharacter(utf8, position);
        position += character.size();
        if ((unsigned char)character[0] < FIRST_NON_ASCII_BYTE) {
            continue;
        }
        std::string converted;
        size_t failedAt = 0;
        if (Convert(character, SOURCE_ENCODING, IconvName(codePage).c_str(), &converted,
                    &failedAt) &&
            converted.size() == 1 && (unsigned char)converted[0] < FIRST_NON_ASCII_BYTE) {
            standIns.push_back(AsciiStandIn{character, (unsigned char)converted[0]});
        }
    }
    return standIns;
}

void CheckEncodingKnown(const std::string& encoding, const std::string& option) {
    iconv_t converter = iconv_open(SOURCE_ENCODING, encoding.c_str());
    if (converter == (iconv_t)-1) {
        Fail(option + " " + Quote(encoding) + " is an encoding that iconv does not know");
    }
    iconv_close(converter);
}

bool DecodeToUtf8(const std::string& text, const std::string& encoding, std::string* utf8,
                  size_t* failedAt) {
    return Convert(text, encoding.c_str(), SOURCE_ENCODING, utf8, failedAt);
}
