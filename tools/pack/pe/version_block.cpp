// Parsing version numbers and writing a version resource.
#include "version_block.h"

#include <cstdio>

#include "archive/little_endian.h"
#include "base/pack_failure.h"

namespace {

// Matches the length of the parts array in VersionNumber, so the parser's check against it also
// keeps its writes inside that array.
const size_t VERSION_PARTS = 4;
// Five digits are enough for 65535 and keep the running value at 99999 or below, so it cannot
// overflow 32 bits. Leading zeros count too: "000001" is refused.
const size_t MAX_PART_DIGITS = 5;
const uint32_t MAX_PART = 0xFFFF;
const uint32_t FIXED_SIGNATURE = 0xFEEF04BD;
const uint32_t FIXED_STRUCTURE_VERSION = 0x00010000;
const size_t FIXED_SIZE = 52;
// The root node's header and its key "VS_VERSION_INFO", padded: the fixed part follows.
const size_t ROOT_FIXED_OFFSET = 40;
const size_t NODE_HEADER_SIZE = 6;
const size_t NODE_ALIGNMENT = 4;
const uint16_t BINARY_VALUE = 0;
const uint16_t TEXT_VALUE = 1;
const size_t UNIT_SIZE = 2;
// Eight hexadecimal digits and the terminating zero.
const size_t TABLE_KEY_SIZE = 9;
// Every node states its length in 16 bits.
const size_t MAX_NODE_SIZE = 0xFFFF;

struct CodePageLanguage {
    uint32_t codePage;
    uint16_t language;
};

// Each Windows ANSI code page with the language of the Windows that uses it.
const CodePageLanguage CODE_PAGE_LANGUAGES[] = {
    {874, 0x041E},  {932, 0x0411},  {936, 0x0804},  {949, 0x0412},  {950, 0x0404},
    {1250, 0x0405}, {1251, 0x0419}, {1252, 0x0409}, {1253, 0x0408}, {1254, 0x041F},
    {1255, 0x040D}, {1256, 0x0401}, {1257, 0x0426}, {1258, 0x042A},
};

// Counts from the start of the vector, so the boundary is relative to whatever node is being built
// in it. A size of 38 grows to 40, and 40 stays as it is. The alignment must not be 0.
void PadTo(std::vector<unsigned char>* bytes, size_t alignment) {
    while (bytes->size() % alignment != 0) {
        bytes->push_back(0);
    }
}

// Widens each byte to a UTF-16LE unit by adding a zero high byte, which is right only for ASCII
// keys, and ends the key with a zero unit.
void AppendAsciiKey(std::vector<unsigned char>* bytes, const std::string& key) {
    for (char c : key) {
        bytes->push_back((unsigned char)c);
        bytes->push_back(0);
    }
    bytes->push_back(0);
    bytes->push_back(0);
}

// One node: header, key, value, then the children, each on a 4-byte boundary of the node.
// valueLength counts UTF-16 units for a text value and bytes for a binary one.
std::vector<unsigned char> MakeNode(const std::string& key, uint16_t type,
                                    const std::vector<unsigned char>& value, uint16_t valueLength,
                                    const std::vector<std::vector<unsigned char>>& children) {
    // The header stays zero until the end, because the node's length is known only once the
    // children are in.
    std::vector<unsigned char> node(NODE_HEADER_SIZE);
    AppendAsciiKey(&node, key);
    PadTo(&node, NODE_ALIGNMENT);
    node.insert(node.end(), value.begin(), value.end());
    for (const std::vector<unsigned char>& child : children) {
        // Padding goes in front of a child and is counted in the parent's length, not in that of
        // the child before it. As every child starts on a multiple of 4 in its parent, its own
        // inner alignment also holds in the finished block.
        PadTo(&node, NODE_ALIGNMENT);
        node.insert(node.end(), child.begin(), child.end());
    }
    // Must come before the casts to 16 bits below, which would otherwise store a truncated length.
    if (node.size() > MAX_NODE_SIZE) {
        Fail("the version information would take more than 65535 bytes (" + key + ")");
    }
    WriteUint16(node.data(), (uint16_t)node.size());
    WriteUint16(node.data() + 2, valueLength);
    WriteUint16(node.data() + 4, type);
    return node;
}

void WriteVersion(unsigned char* bytes, const VersionNumber& number) {
    WriteUint32(bytes, (uint32_t)number.parts[0] << 16 | number.parts[1]);
    WriteUint32(bytes + 4, (uint32_t)number.parts[2] << 16 | number.parts[3]);
}

VersionNumber ReadVersion(const unsigned char* bytes) {
    VersionNumber number;
    uint32_t high = ReadUint32(bytes);
    uint32_t low = ReadUint32(bytes + 4);
    number.parts[0] = (uint16_t)(high >> 16);
    number.parts[1] = (uint16_t)high;
    number.parts[2] = (uint16_t)(low >> 16);
    number.parts[3] = (uint16_t)low;
    return number;
}

} // namespace

// Clears the result first, so a refused text can leave some parts set. "1.2" gives 1, 2, 0, 0.
bool ParseVersionNumber(const std::string& text, VersionNumber* number) {
    *number = VersionNumber();
    size_t part = 0;
    size_t digits = 0;
    uint32_t value = 0;
    // Runs one step past the last character so that the end of the text closes a part just as a
    // dot does.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            // Refuses an empty part, as in "", "1..2" or "1.", and a fifth part before it could be
            // stored behind the array.
            if (digits == 0 || part == VERSION_PARTS) {
                return false;
            }
            number->parts[part++] = (uint16_t)value;
            digits = 0;
            value = 0;
        } else if (text[i] >= '0' && text[i] <= '9' && digits < MAX_PART_DIGITS) {
            value = value * 10 + (uint32_t)(text[i] - '0');
            ++digits;
            if (value > MAX_PART) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

std::string FormatVersionNumber(const VersionNumber& number) {
    return std::to_string(number.parts[0]) + "." + std::to_string(number.parts[1]) + "." +
           std::to_string(number.parts[2]) + "." + std::to_string(number.parts[3]);
}

uint16_t LanguageOfCodePage(uint32_t codePage) {
    for (const CodePageLanguage& pair : CODE_PAGE_LANGUAGES) {
        if (pair.codePage == codePage) {
            return pair.language;
        }
    }
    return 0;
}

// Needs at least 40 + 52 = 92 bytes, tested before the signature is read. On false the caller's
// fields keep their values.
bool ReadFixedVersion(const std::vector<unsigned char>& block, FixedVersionInfo* fixed) {
    if (block.size() < ROOT_FIXED_OFFSET + FIXED_SIZE ||
        ReadUint32(block.data() + ROOT_FIXED_OFFSET) != FIXED_SIGNATURE) {
        return false;
    }
    const unsigned char* part = block.data() + ROOT_FIXED_OFFSET;
    fixed->fileVersion = ReadVersion(part + 8);
    fixed->productVersion = ReadVersion(part + 16);
    fixed->flagsMask = ReadUint32(part + 24);
    fixed->flags = ReadUint32(part + 28);
    fixed->operatingSystem = ReadUint32(part + 32);
    fixed->fileType = ReadUint32(part + 36);
    fixed->fileSubtype = ReadUint32(part + 40);
    return true;
}

// Builds from the innermost nodes outwards, since a parent copies its children's finished bytes.
// The offsets in the fixed part must stay those that ReadFixedVersion uses.
std::vector<unsigned char> BuildVersionBlock(const FixedVersionInfo& fixed,
                                             const std::vector<VersionText>& texts,
                                             uint16_t language, uint16_t codePage) {
    // The last eight bytes, from offset 44 on, are never written and stay zero.
    std::vector<unsigned char> fixedPart(FIXED_SIZE, 0);
    WriteUint32(fixedPart.data(), FIXED_SIGNATURE);
    WriteUint32(fixedPart.data() + 4, FIXED_STRUCTURE_VERSION);
    WriteVersion(fixedPart.data() + 8, fixed.fileVersion);
    WriteVersion(fixedPart.data() + 16, fixed.productVersion);
    WriteUint32(fixedPart.data() + 24, fixed.flagsMask);
    WriteUint32(fixedPart.data() + 28, fixed.flags);
    WriteUint32(fixedPart.data() + 32, fixed.operatingSystem);
    WriteUint32(fixedPart.data() + 36, fixed.fileType);
    WriteUint32(fixedPart.data() + 40, fixed.fileSubtype);

    std::vector<std::vector<unsigned char>> strings;
    for (const VersionText& text : texts) {
        std::vector<unsigned char> value(text.value.begin(), text.value.end());
        value.push_back(0);
        value.push_back(0);
        // The length includes the terminating unit: "1.0" is 6 bytes plus 2, so 4 units. A value
        // too long for this cast also exceeds the node limit, so MakeNode throws before a wrong
        // length can get out.
        strings.push_back(
            MakeNode(text.key, TEXT_VALUE, value, (uint16_t)(value.size() / UNIT_SIZE), {}));
    }
    char tableKey[TABLE_KEY_SIZE];
    // Language first, then code page: 0x0409 and 1252 give "040904e4". Both are 16-bit, so the key
    // always fits the buffer.
    std::snprintf(tableKey, sizeof tableKey, "%04x%04x", language, codePage);
    std::vector<unsigned char> table = MakeNode(tableKey, TEXT_VALUE, {}, 0, strings);
    std::vector<unsigned char> stringInfo = MakeNode("StringFileInfo", TEXT_VALUE, {}, 0, {table});
    std::vector<unsigned char> pair(4);
    WriteUint16(pair.data(), language);
    WriteUint16(pair.data() + 2, codePage);
    std::vector<unsigned char> translation =
        MakeNode("Translation", BINARY_VALUE, pair, (uint16_t)pair.size(), {});
    std::vector<unsigned char> varInfo = MakeNode("VarFileInfo", TEXT_VALUE, {}, 0, {translation});
    // The 6-byte header and the 32 bytes of this key with its terminator make 38, padded to 40,
    // which is where ReadFixedVersion looks for the fixed part.
    return MakeNode("VS_VERSION_INFO", BINARY_VALUE, fixedPart, (uint16_t)FIXED_SIZE,
                    {stringInfo, varInfo});
}
