// The archive's ANSI code page: names and texts arrive in the packing machine's UTF-8 and are
// stored in the code page that the user's Windows reads them in, converted with iconv. Also the
// form in which Windows compares two file names, letter case ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

const uint32_t DEFAULT_CODE_PAGE = 1252;

// Throws a PackFailure when iconv does not know the code page as a conversion from UTF-8.
void CheckCodePageKnown(uint32_t codePage);
// The text in the code page. Throws a PackFailure naming what (a quoted name or an option)
// when the text is not UTF-8 or holds a character that the code page cannot hold.
std::string ConvertToCodePage(const std::string& utf8, uint32_t codePage, const std::string& what);
// The text of the code page in UTF-8; false when it holds a byte the code page leaves undefined.
bool ConvertFromCodePage(const std::string& text, uint32_t codePage, std::string* utf8);
// The same, a byte that cannot be converted shown as \xNN, for listing what an archive holds.
std::string ShowInUtf8(const std::string& text, uint32_t codePage);
// The UTF-8 text as UTF-16LE bytes, as Windows resources hold text. Throws a PackFailure naming
// what when the text is not UTF-8.
std::string ConvertToUtf16(const std::string& utf8, const std::string& what);
// The UTF-8 text with every letter in upper case, as Windows folds names before comparing them.
std::u32string FoldLetterCase(const std::string& utf8);

// A character that is not ASCII but that the code page stores as one ASCII byte, as code page
// 932 stores the yen sign as the byte of the backslash.
struct AsciiStandIn {
    // The character in UTF-8.
    std::string character;
    unsigned char byte;
};
// Every such character of the UTF-8 text, in text order; none for text that is not UTF-8.
std::vector<AsciiStandIn> FindAsciiStandIns(const std::string& utf8, uint32_t codePage);

// Throws a PackFailure naming the option when iconv cannot convert from the encoding.
void CheckEncodingKnown(const std::string& encoding, const std::string& option);
// The text of the encoding (an iconv name) in UTF-8; false, with *failedAt at the offset of
// the first byte that is not valid in it, when it cannot be converted.
bool DecodeToUtf8(const std::string& text, const std::string& encoding, std::string* utf8,
                  size_t* failedAt);
