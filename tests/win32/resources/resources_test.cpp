// Reads the resources of the built stub back from its file and compares them with the
// documented resource set: the inventory and its language, every string, every dialog
// template control by control, the icon group and the version block.
#include "test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Buffers of the same sizes the stub loads its strings into.
const int STRING_BUFFER_SIZE = 520;
const int TEXT_ESCAPE_SIZE = 16;
const WORD LANGUAGE_US_ENGLISH = 1033;
// The digit count and the limit below belong together: 99999 is the largest size that five digits
// can show.
const unsigned STUB_SIZE_DIGITS = 5;
const size_t STUB_SIZE_LIMIT = 100000;
const unsigned STRINGS_PER_BLOCK = 16;

// ---------------------------------------------------------------------------------------
// The documented resource set.

struct ExpectedString {
    unsigned id;
    const char* text;
};

// String 1 holds the file's size and is checked against the file itself.
const unsigned STUB_SIZE_STRING = 1;

// The tests derive from these rows both the set of ids and the set of string blocks the stub may
// hold, so adding a text here changes both expectations.
const ExpectedString EXPECTED_STRINGS[] = {
    {2, "AFI3"},
    {3, "Oxbelt 2"},
    {4, "Password is wrong.\nOnce again input the correct password."},
    {5, "Target directory"},
    {6, "%5d/%d files to extract."},
    {7, "Cancel..."},
    {8, "File(s)"},
    {9, "free disk space required for expansion."},
    {100, "Expansion successful."},
    {101, "This file is broken."},
    {102, "Specified option is invalid."},
    {103, "Expansion unsuccessful.(%d)\n%s%s"},
    {104, "Failed in starting the installer.(%d)\n%s%s"},
    {105, "Failed in deleting  the file.(%d)\n%s%s"},
    {106, "Invalid password."},
    {201, "The input file is invalid."},
    {202, "Cannot create an output file."},
    {203, "The source file format is invalid."},
    {204, "Cannot write the expanded file."},
    {205, "Memory allocation failed.."},
    {206, "The global handle is invalid."},
    {207, "One of the input parameters is not within permission."},
    {208, "The file is compressed with an unrecognized compression algorithm."},
};

// A control without an id; stored as 0xFFFF in a classic template, 0xFFFFFFFF in an extended one.
const int NO_ID = -1;
// The text of a control is either a string or, for the icon control, a resource ordinal.
const WORD TEXT_IS_STRING = 0;
// Used twice: as the name of the icon group resource and as the ordinal that the icon control of
// dialog 115 holds in place of a text.
const WORD ICON_GROUP_ID = 113;

// className is in upper case because ClassName turns parsed classes into that form. Either text or
// textOrdinal carries the control's content: with TEXT_IS_STRING the parsed ordinal must be 0, and
// with an ordinal the parsed text must be empty.
struct ExpectedControl {
    const char* className;
    int id;
    const char* text;
    WORD textOrdinal;
    short x, y, w, h;
    DWORD style;
    DWORD exStyle;
};

struct ExpectedDialog {
    const char* name;
    WORD id;
    bool extended;
    const char* title;
    WORD pointSize;
    const char* face;
    // Weight, italic flag and character set exist only in an extended template.
    WORD weight;
    BYTE italic;
    BYTE charset;
    short x, y, cx, cy;
    DWORD style;
    // Points into one of the static tables below, so copying the record for a test parameter
    // copies only the pointer and the count.
    const ExpectedControl* controls;
    size_t controlCount;
};

// The order of the rows is part of the expectation: ControlsMatchInOrder compares row i with the
// i-th control of the template, and that order is also the dialog's tab order.
const ExpectedControl MAIN_CONTROLS[] = {
    {"BUTTON", 1, "&Expand...", TEXT_IS_STRING, 242, 39, 68, 14, 0x50010001, 0},
    {"BUTTON", 2, "Cancel", TEXT_IS_STRING, 318, 39, 68, 14, 0x50010000, 0},
    {"EDIT", 1026, "", TEXT_IS_STRING, 8, 69, 385, 211, 0x50A00C04, 0},
    {"BUTTON", 1016, "&Information", TEXT_IS_STRING, 14, 39, 68, 14, 0x50010000, 0},
    {"BUTTON", 1017, "&Detailed list", TEXT_IS_STRING, 90, 39, 68, 14, 0x50010000, 0},
    {"BUTTON", 1022, "I&nstall", TEXT_IS_STRING, 166, 39, 68, 14, 0x40010000, 0},
    {"STATIC", 1021, "Products", TEXT_IS_STRING, 18, 7, 364, 12, 0x50020001, 0},
    {"STATIC", 1024, "", TEXT_IS_STRING, 20, 20, 360, 11, 0x50020001, 0},
    {"STATIC", NO_ID, "Copyright (C) 2026 drovex", TEXT_IS_STRING, 195, 57, 195, 8, 0x50020002, 0},
};

const ExpectedControl PROGRESS_CONTROLS[] = {
    {"BUTTON", 2, "Cancel", TEXT_IS_STRING, 109, 60, 50, 14, 0x50010000, 0},
    {"STATIC", NO_ID, "File:\n\n\nDirectory:", TEXT_IS_STRING, 5, 10, 34, 32, 0x50020000, 0},
    {"STATIC", 1033, "9999/9999 files to extract.", TEXT_IS_STRING, 166, 65, 98, 8, 0x50020000,
     0x1000},
    {"EDIT", 1031, "", TEXT_IS_STRING, 51, 7, 211, 14, 0x50810880, 0},
    {"EDIT", 1032, "", TEXT_IS_STRING, 51, 29, 212, 14, 0x50810880, 0},
};

const ExpectedControl REPLACE_CONTROLS[] = {
    {"BUTTON", 6, "&Yes", TEXT_IS_STRING, 9, 95, 45, 14, 0x50010001, 0},
    {"BUTTON", 1036, "Yes to &All", TEXT_IS_STRING, 68, 95, 45, 14, 0x50010000, 0},
    {"BUTTON", 7, "&No", TEXT_IS_STRING, 127, 95, 45, 14, 0x50010000, 0},
    {"BUTTON", 2, "Cancel", TEXT_IS_STRING, 186, 95, 45, 14, 0x50010000, 0},
    {"STATIC", NO_ID, "Note : If you don't replace it, application may not be installed correctly.",
     TEXT_IS_STRING, 7, 79, 231, 8, 0x50020000, 0},
    {"STATIC", NO_ID, "This file already exists. Do you want to replace it?", TEXT_IS_STRING, 7, 7,
     219, 8, 0x50020000, 0},
    {"STATIC", NO_ID, "File:\n\nReplace file:\n\nWith file:", TEXT_IS_STRING, 7, 23, 44, 40,
     0x50020000, 0},
    {"EDIT", 1037, "", TEXT_IS_STRING, 53, 20, 181, 14, 0x50810880, 0},
    {"STATIC", 1046, "800Bytes 1997/05/20 02:00", TEXT_IS_STRING, 53, 39, 100, 8, 0x50020002, 0},
    {"STATIC", 1047, "800Bytes 1997/05/20 02:00", TEXT_IS_STRING, 53, 55, 100, 8, 0x50020002, 0},
};

const ExpectedControl PASSWORD_CONTROLS[] = {
    {"STATIC", 1050, "", ICON_GROUP_ID, 13, 17, 20, 20, 0x50000003, 0},
    {"STATIC", NO_ID,
     "The implementation of this file is protected by the password.\nPlease input the password. ",
     TEXT_IS_STRING, 37, 15, 132, 28, 0x50020000, 0},
    {"STATIC", NO_ID, "", TEXT_IS_STRING, 7, 7, 173, 41, 0x50000012, 0},
    {"STATIC", NO_ID, "&Password", TEXT_IS_STRING, 7, 57, 40, 14, 0x50020200, 0},
    {"EDIT", 1049, "", TEXT_IS_STRING, 44, 57, 136, 14, 0x508100A0, 0},
    {"BUTTON", 1, "OK", TEXT_IS_STRING, 74, 77, 50, 14, 0x50010001, 0},
    {"BUTTON", 2, "Cancell", TEXT_IS_STRING, 130, 77, 50, 14, 0x50010000, 0},
};

// Expands to two initialisers, the table and its number of rows, which fill controls and
// controlCount together: MAIN_CONTROLS gives 9. The argument must be the array itself, as a
// pointer would make the division meaningless.
#define CONTROLS(table) table, sizeof table / sizeof table[0]

const ExpectedDialog EXPECTED_DIALOGS[] = {
    {"Main", 103, false, "Oxbelt2 03-00", 8, "MS Sans Serif", 0, 0, 0, 0, 0, 401, 289, 0x80C808C0,
     CONTROLS(MAIN_CONTROLS)},
    {"Progress", 105, true, "Now Expanding...", 8, "MS Sans Serif", 0, 0, 1, 0, 0, 272, 82,
     0x90C808C4, CONTROLS(PROGRESS_CONTROLS)},
    {"Replace", 108, false, "Confirm File Replace", 8, "MS Sans Serif", 0, 0, 0, 0, 0, 241, 115,
     0x80C800C0, CONTROLS(REPLACE_CONTROLS)},
    {"Password", 115, false, "Input password", 8, "MS Sans Serif", 0, 0, 0, 0, 0, 187, 98,
     0x80C800C0, CONTROLS(PASSWORD_CONTROLS)},
};

struct ExpectedIconImage {
    WORD id;
    BYTE size;
    BYTE colours;
    WORD bitCount;
    DWORD bytes;
};

// The byte counts can be worked out: 744 is a 40 byte header, 16 palette entries of 4 bytes, 32
// rows of 16 bytes of colour and 32 rows of 4 bytes of mask; 296 is 40 + 64 + 128 + 64.
const ExpectedIconImage EXPECTED_ICON_IMAGES[] = {
    {1, 32, 16, 4, 744},
    {2, 16, 16, 4, 296},
};

// The table's name is the language and code page below written as eight hexadecimal digits; the
// three constants must change together.
const char* const VERSION_STRING_TABLE = "040904b0";
const WORD VERSION_LANGUAGE = 0x0409;
const WORD VERSION_CODE_PAGE = 0x04B0;

// Compared as a whole map, so an additional string in the stub fails the test just as a missing
// one does; the order in the block does not matter.
const std::map<std::string, std::string> EXPECTED_VERSION_STRINGS = {
    {"CompanyName", "drovex"},
    {"FileDescription", "Drovex2"},
    {"FileVersion", "3, 0, 0, 1"},
    {"InternalName", "Drovex2"},
    {"LegalCopyright", "Copyright (C) 2026 drovex"},
    {"OriginalFilename", "Drovex.exe"},
    {"ProductName", "drovex  Drovex2"},
    {"ProductVersion", "3, 0, 0, 1"},
};

// ---------------------------------------------------------------------------------------
// Access to the stub file's resources.

HMODULE StubModule() {
    // Loaded on the first call and kept for the rest of the run. A failed load leaves a null that
    // later calls return too, which is why the tests that use the module check it first.
    static HMODULE module = LoadLibraryExA(StubPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return module;
}

// The bytes of one US English resource; empty when it is missing.
std::vector<uint8_t> ResourceBytes(LPCSTR type, WORD id) {
    std::vector<uint8_t> bytes;
    HRSRC found = FindResourceExA(StubModule(), type, MAKEINTRESOURCEA(id), LANGUAGE_US_ENGLISH);
    if (found == nullptr) {
        return bytes;
    }
    HGLOBAL loaded = LoadResource(StubModule(), found);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(loaded));
    DWORD size = SizeofResource(StubModule(), found);
    if (data != nullptr) {
        bytes.assign(data, data + size);
    }
    return bytes;
}

// A resource type or name as text: "#6" for an ordinal, the name itself otherwise.
std::string KeyText(LPCSTR key) {
    // An ordinal is passed as a pointer whose value is below 65536; it must not be read as a
    // string.
    if (IS_INTRESOURCE(key)) {
        return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(key));
    }
    return key;
}

// Enumerating gives names that are only valid during the call, so both forms are kept.
struct ResourceKey {
    std::string text;
    ULONG_PTR ordinal;
};

// The inverse of MakeKey. For a named key the pointer refers to the text inside key, so it is
// valid only while that key lives unchanged.
LPCSTR KeyPointer(const ResourceKey& key) {
    return key.ordinal != 0 ? MAKEINTRESOURCEA(key.ordinal) : key.text.c_str();
}

ResourceKey MakeKey(LPCSTR key) {
    ResourceKey made;
    made.text = KeyText(key);
    // 0 marks a named resource; KeyPointer and StringTableTexts both test for it.
    made.ordinal = IS_INTRESOURCE(key) ? reinterpret_cast<ULONG_PTR>(key) : 0;
    return made;
}

// The enumeration hands the caller's vector through its LONG_PTR argument; returning TRUE asks for
// the next entry, while FALSE would end the list early.
BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR keys) {
    reinterpret_cast<std::vector<ResourceKey>*>(keys)->push_back(MakeKey(type));
    return TRUE;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR keys) {
    reinterpret_cast<std::vector<ResourceKey>*>(keys)->push_back(MakeKey(name));
    return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR languages) {
    reinterpret_cast<std::set<WORD>*>(languages)->insert(language);
    return TRUE;
}

std::vector<ResourceKey> ResourceTypes() {
    std::vector<ResourceKey> types;
    EnumResourceTypesA(StubModule(), CollectType, reinterpret_cast<LONG_PTR>(&types));
    return types;
}

// A type that does not exist gives an empty list, which the tests then see as a mismatch with the
// expected names.
std::vector<ResourceKey> ResourceNames(const ResourceKey& type) {
    std::vector<ResourceKey> names;
    EnumResourceNamesA(StubModule(), KeyPointer(type), CollectName,
                       reinterpret_cast<LONG_PTR>(&names));
    return names;
}

std::set<WORD> ResourceLanguages(const ResourceKey& type, const ResourceKey& name) {
    std::set<WORD> languages;
    EnumResourceLanguagesA(StubModule(), KeyPointer(type), KeyPointer(name), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

std::set<std::string> KeyTexts(const std::vector<ResourceKey>& keys) {
    std::set<std::string> texts;
    for (const ResourceKey& key : keys) {
        texts.insert(key.text);
    }
    return texts;
}

std::string OrdinalText(unsigned ordinal) {
    return "#" + std::to_string(ordinal);
}

// UTF-16 text as 8-bit text; anything outside printable ASCII and the line feed is shown
// escaped, so that it can never compare equal to an expected text.
std::string NarrowText(const std::vector<WORD>& units) {
    std::string text;
    for (WORD unit : units) {
        if (unit == '\n' || (unit >= 0x20 && unit < 0x7F)) {
            text += static_cast<char>(unit);
        } else {
            char escaped[TEXT_ESCAPE_SIZE];
            snprintf(escaped, sizeof escaped, "\\u{%04X}", unit);
            text += escaped;
        }
    }
    return text;
}

// ---------------------------------------------------------------------------------------
// A bounded reader over resource bytes; a read past the end marks it failed and gives 0.

struct ByteReader {
    // Not owned: the vector must outlive the reader.
    const std::vector<uint8_t>* bytes;
    size_t position;
    // Once set it stays set, so a parser can read a run of fields and test the flag a single time
    // at the end.
    bool failed;
};

ByteReader MakeReader(const std::vector<uint8_t>& bytes) {
    return ByteReader{&bytes, 0, false};
}

// Assembles a little-endian value of up to 4 bytes: C0 08 C8 80 gives 0x80C808C0. Nothing is
// consumed when the read would pass the end, and after one failure every later read gives 0 as
// well.
uint32_t ReadUnsigned(ByteReader& reader, size_t width) {
    if (reader.failed || reader.position + width > reader.bytes->size()) {
        reader.failed = true;
        return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>((*reader.bytes)[reader.position + i]) << (8 * i);
    }
    reader.position += width;
    return value;
}

BYTE ReadByte(ByteReader& reader) {
    return static_cast<BYTE>(ReadUnsigned(reader, 1));
}

WORD ReadWord(ByteReader& reader) {
    return static_cast<WORD>(ReadUnsigned(reader, 2));
}

short ReadShort(ByteReader& reader) {
    return static_cast<short>(ReadWord(reader));
}

DWORD ReadDword(ByteReader& reader) {
    return ReadUnsigned(reader, 4);
}

// Rounds up to the next multiple of 4: 5 becomes 8, while 8 stays 8. It does not check the end of
// the bytes; the next read does.
void AlignToDword(ByteReader& reader) {
    reader.position = (reader.position + 3) & ~static_cast<size_t>(3);
}

void Skip(ByteReader& reader, size_t count) {
    if (reader.position + count > reader.bytes->size()) {
        reader.failed = true;
        return;
    }
    reader.position += count;
}

// A zero-terminated UTF-16 string.
std::string ReadText(ByteReader& reader) {
    std::vector<WORD> units;
    // A failed ReadWord gives 0, so a string without its terminator ends at the end of the bytes
    // with the reader marked failed. The terminator itself is consumed.
    for (WORD unit = ReadWord(reader); unit != 0 && !reader.failed; unit = ReadWord(reader)) {
        units.push_back(unit);
    }
    return NarrowText(units);
}

// A field that holds nothing (one zero word), an ordinal (0xFFFF and the ordinal) or a string.
struct TextOrOrdinal {
    std::string text;
    WORD ordinal;
};

// The first word decides. For a string that word is already its first character, so the reader
// goes back to start and reads it again with the rest. The words 0xFFFF and 0x0080 give ordinal
// 0x80 and an empty text.
TextOrOrdinal ReadTextOrOrdinal(ByteReader& reader) {
    TextOrOrdinal field{"", 0};
    size_t start = reader.position;
    WORD first = ReadWord(reader);
    if (first == 0xFFFF) {
        field.ordinal = ReadWord(reader);
    } else if (first != 0) {
        reader.position = start;
        field.text = ReadText(reader);
    }
    return field;
}

// ---------------------------------------------------------------------------------------
// Dialog templates, classic and extended, parsed into one form.

struct DialogItem {
    std::string className;
    DWORD id;
    TextOrOrdinal text;
    short x, y, w, h;
    DWORD style;
    DWORD exStyle;
    // Stored only in an extended item; it stays 0 for a classic one.
    DWORD helpId;
    WORD creationDataSize;
};

struct DialogTemplate {
    bool extended;
    DWORD helpId;
    DWORD exStyle;
    DWORD style;
    WORD itemCount;
    short x, y, cx, cy;
    TextOrOrdinal menu;
    TextOrOrdinal windowClass;
    std::string title;
    WORD pointSize;
    WORD weight;
    BYTE italic;
    BYTE charset;
    std::string face;
    std::vector<DialogItem> items;
    // Set when a read ran past the end; other fields may then hold zeros that are not in the
    // resource, so the tests check it before comparing.
    bool truncated;
};

const WORD EXTENDED_TEMPLATE_VERSION = 1;
const WORD EXTENDED_TEMPLATE_SIGNATURE = 0xFFFF;

// A control class by its meaning: the predefined ordinals and names both give the upper-case name.
std::string ClassName(const TextOrOrdinal& field) {
    static const std::map<WORD, std::string> predefined = {
        {0x0080, "BUTTON"},  {0x0081, "EDIT"},      {0x0082, "STATIC"},
        {0x0083, "LISTBOX"}, {0x0084, "SCROLLBAR"}, {0x0085, "COMBOBOX"},
    };
    if (field.ordinal != 0) {
        auto known = predefined.find(field.ordinal);
        // An ordinal outside the table keeps its number, so 0x0090 gives "#144" and shows up in a
        // failure message.
        return known != predefined.end() ? known->second : OrdinalText(field.ordinal);
    }
    std::string name = field.text;
    for (char& c : name) {
        // Windows compares class names without regard to case, so "Button" and "BUTTON" are the
        // same class.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return name;
}

// Items follow one another, each starting on a 4 byte boundary counted from the start of the
// template. The two forms differ in three places: the help id comes first in an extended item, the
// two style fields swap places, and the id takes 4 bytes rather than 2.
DialogItem ReadDialogItem(ByteReader& reader, bool extended) {
    DialogItem item{};
    AlignToDword(reader);
    if (extended) {
        item.helpId = ReadDword(reader);
        item.exStyle = ReadDword(reader);
        item.style = ReadDword(reader);
    } else {
        item.style = ReadDword(reader);
        item.exStyle = ReadDword(reader);
    }
    item.x = ReadShort(reader);
    item.y = ReadShort(reader);
    item.w = ReadShort(reader);
    item.h = ReadShort(reader);
    item.id = extended ? ReadDword(reader) : ReadWord(reader);
    item.className = ClassName(ReadTextOrOrdinal(reader));
    item.text = ReadTextOrOrdinal(reader);
    item.creationDataSize = ReadWord(reader);
    // The creation data is not looked at, but it must be passed over so that the next item is
    // found.
    Skip(reader, item.creationDataSize);
    return item;
}

DialogTemplate ParseDialog(const std::vector<uint8_t>& bytes) {
    DialogTemplate dialog{};
    ByteReader reader = MakeReader(bytes);
    // An extended template starts with the words 1 and 0xFFFF, where a classic one has its style.
    // The style 0x80C808C0 starts with the word 0x08C0, so the second comparison is not even
    // reached. The && also fixes the order of the two reads.
    dialog.extended = ReadWord(reader) == EXTENDED_TEMPLATE_VERSION &&
                      ReadWord(reader) == EXTENDED_TEMPLATE_SIGNATURE;
    if (dialog.extended) {
        dialog.helpId = ReadDword(reader);
        dialog.exStyle = ReadDword(reader);
        dialog.style = ReadDword(reader);
    } else {
        // The words tested above belong to the classic style, so reading starts over.
        reader.position = 0;
        dialog.style = ReadDword(reader);
        dialog.exStyle = ReadDword(reader);
    }
    dialog.itemCount = ReadWord(reader);
    dialog.x = ReadShort(reader);
    dialog.y = ReadShort(reader);
    dialog.cx = ReadShort(reader);
    dialog.cy = ReadShort(reader);
    dialog.menu = ReadTextOrOrdinal(reader);
    dialog.windowClass = ReadTextOrOrdinal(reader);
    dialog.title = ReadText(reader);
    // Font fields are stored only with this style bit; reading them without it would take the
    // first control's bytes for a font.
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = ReadWord(reader);
        if (dialog.extended) {
            dialog.weight = ReadWord(reader);
            dialog.italic = ReadByte(reader);
            dialog.charset = ReadByte(reader);
        }
        dialog.face = ReadText(reader);
    }
    for (WORD i = 0; i < dialog.itemCount && !reader.failed; ++i) {
        dialog.items.push_back(ReadDialogItem(reader, dialog.extended));
    }
    dialog.truncated = reader.failed;
    return dialog;
}

// Style words read best in hexadecimal, as the window style constants are written.
std::string Hex(DWORD value) {
    char text[TEXT_ESCAPE_SIZE];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// As a DWORD, -1 would become 0xFFFFFFFF, but a classic template has only 16 bits for the id and
// ParseDialog yields 0xFFFF there.
DWORD StoredId(int id, bool extended) {
    if (id == NO_ID) {
        return extended ? 0xFFFFFFFF : 0xFFFF;
    }
    return static_cast<DWORD>(id);
}

// ---------------------------------------------------------------------------------------
// The string table, read block by block: block n holds ids (n - 1) * 16 .. n * 16 - 1.

std::map<unsigned, std::string> StringTableTexts() {
    std::map<unsigned, std::string> texts;
    ResourceKey stringType = MakeKey(RT_STRING);
    for (const ResourceKey& block : ResourceNames(stringType)) {
        if (block.ordinal == 0) {
            // A named block has no ids to compute, so it is filed under an id that the expected
            // list does not contain and makes HoldsExactlyTheListedIds fail.
            texts[0xFFFFFFFF] = "string block named " + block.text;
            continue;
        }
        std::vector<uint8_t> bytes = ResourceBytes(RT_STRING, static_cast<WORD>(block.ordinal));
        ByteReader reader = MakeReader(bytes);
        for (unsigned slot = 0; slot < STRINGS_PER_BLOCK && !reader.failed; ++slot) {
            // The length word sizes the vector and the loop then fills it; a length of 0 is an
            // unused slot and produces no entry.
            std::vector<WORD> units(ReadWord(reader));
            for (WORD& unit : units) {
                unit = ReadWord(reader);
            }
            if (!units.empty()) {
                texts[(block.ordinal - 1) * STRINGS_PER_BLOCK + slot] = NarrowText(units);
            }
        }
        EXPECT_FALSE(reader.failed) << "string block " << block.text << " is truncated";
    }
    return texts;
}

// Goes through LoadStringA, which also converts the text to the ANSI code page, and so complements
// StringTableTexts, which reads the raw blocks. Comparing the length with strlen catches a zero
// character inside the string, which would cut the returned text short.
std::string LoadedString(unsigned id) {
    char buffer[STRING_BUFFER_SIZE] = {};
    int length = LoadStringA(StubModule(), id, buffer, sizeof buffer);
    EXPECT_EQ(static_cast<size_t>(length), strlen(buffer)) << "string " << id;
    return buffer;
}

// ---------------------------------------------------------------------------------------
// The version block as a tree: each node has a key, a value and children.

struct VersionNode {
    std::string key;
    WORD type;
    std::vector<uint8_t> value;
    std::vector<VersionNode> children;
};

const WORD VERSION_TEXT_VALUE = 1;

// Reads one node and, by calling itself, those below it: three words (length, value length, type),
// the key, padding, the value, then the children. For the root, 6 bytes of words and 32 of key
// make 38, padded to 40, and a 52 byte value ends at 92, where the first child starts.
VersionNode ReadVersionNode(ByteReader& reader) {
    VersionNode node{};
    AlignToDword(reader);
    size_t start = reader.position;
    WORD length = ReadWord(reader);
    WORD valueLength = ReadWord(reader);
    node.type = ReadWord(reader);
    node.key = ReadText(reader);
    AlignToDword(reader);
    // A text value counts its UTF-16 units, a binary value its bytes.
    size_t valueBytes = node.type == VERSION_TEXT_VALUE ? 2u * valueLength : valueLength;
    for (size_t i = 0; i < valueBytes && !reader.failed; ++i) {
        node.value.push_back(ReadByte(reader));
    }
    // length counts from the node's first byte and covers its children. A length of 0 would set
    // the position back to start below and make the parent read the same node for ever.
    size_t end = start + length;
    if (end > reader.bytes->size() || length == 0) {
        reader.failed = true;
        return node;
    }
    // Aligns before each comparison with end, because a child need not end on a 4 byte boundary;
    // otherwise padding after the last child could be taken for another one.
    for (AlignToDword(reader); reader.position < end && !reader.failed; AlignToDword(reader)) {
        node.children.push_back(ReadVersionNode(reader));
    }
    // Leaves the reader exactly at the node's end, whatever its children consumed, which is where
    // the parent goes on.
    reader.position = end;
    return node;
}

// A text value up to its terminating zero unit.
std::string VersionText(const VersionNode& node) {
    std::vector<WORD> units;
    // Two bytes make one unit, low byte first: 33 00 is '3'. The bound i + 1 leaves out an odd
    // last byte.
    for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
        WORD unit = static_cast<WORD>(node.value[i] | node.value[i + 1] << 8);
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return NarrowText(units);
}

// Keeps the order and repetitions of the children, so one comparison of the result checks which
// there are, how many and in what order.
std::vector<std::string> ChildKeys(const VersionNode& node) {
    std::vector<std::string> keys;
    for (const VersionNode& child : node.children) {
        keys.push_back(child.key);
    }
    return keys;
}

// Gives the first match or null. The pointer refers into node and is valid only as long as node is
// unchanged.
const VersionNode* FindChild(const VersionNode& node, const std::string& key) {
    for (const VersionNode& child : node.children) {
        if (child.key == key) {
            return &child;
        }
    }
    return nullptr;
}

// The id of the one version resource, 0 when there is none or more than one.
WORD VersionResourceId() {
    std::vector<ResourceKey> names = ResourceNames(MakeKey(RT_VERSION));
    // A version resource with a name instead of a number has ordinal 0 and gives 0 as well.
    return names.size() == 1 ? static_cast<WORD>(names[0].ordinal) : 0;
}

// ---------------------------------------------------------------------------------------

TEST(StubFile, LoadsAsResourceModule) {
    ASSERT_NE(StubModule(), nullptr)
        << "cannot load " << StubPath() << " as a data file, error " << GetLastError();
}

// Which resources exist, and that each is US English.
TEST(Inventory, HoldsOnlyStringsDialogsIconAndVersion) {
    ASSERT_NE(StubModule(), nullptr);
    std::set<std::string> expected = {KeyText(RT_STRING), KeyText(RT_DIALOG), KeyText(RT_ICON),
                                      KeyText(RT_GROUP_ICON), KeyText(RT_VERSION)};
    EXPECT_EQ(KeyTexts(ResourceTypes()), expected);
}

TEST(Inventory, HoldsTheListedNamesOfEachType) {
    ASSERT_NE(StubModule(), nullptr);
    // String n lies in block n / 16 + 1: 1 to 9 in block 1, 100 to 106 in block 7, 201 to 207 in
    // block 13 and 208 in block 14. The set merges the ids that share a block.
    std::set<std::string> blocks = {OrdinalText(STUB_SIZE_STRING / STRINGS_PER_BLOCK + 1)};
    for (const ExpectedString& string : EXPECTED_STRINGS) {
        blocks.insert(OrdinalText(string.id / STRINGS_PER_BLOCK + 1));
    }
    std::set<std::string> dialogs;
    for (const ExpectedDialog& dialog : EXPECTED_DIALOGS) {
        dialogs.insert(OrdinalText(dialog.id));
    }
    std::set<std::string> icons;
    for (const ExpectedIconImage& image : EXPECTED_ICON_IMAGES) {
        icons.insert(OrdinalText(image.id));
    }
    EXPECT_EQ(KeyTexts(ResourceNames(MakeKey(RT_STRING))), blocks);
    EXPECT_EQ(KeyTexts(ResourceNames(MakeKey(RT_DIALOG))), dialogs);
    EXPECT_EQ(KeyTexts(ResourceNames(MakeKey(RT_ICON))), icons);
    EXPECT_EQ(KeyTexts(ResourceNames(MakeKey(RT_GROUP_ICON))),
              std::set<std::string>{OrdinalText(ICON_GROUP_ID)});
    EXPECT_EQ(ResourceNames(MakeKey(RT_VERSION)).size(), 1u);
}

TEST(Inventory, EveryResourceIsUsEnglishOnly) {
    ASSERT_NE(StubModule(), nullptr);
    size_t resources = 0;
    for (const ResourceKey& type : ResourceTypes()) {
        for (const ResourceKey& name : ResourceNames(type)) {
            ++resources;
            EXPECT_EQ(ResourceLanguages(type, name), std::set<WORD>{LANGUAGE_US_ENGLISH})
                << "resource " << name.text << " of type " << type.text;
        }
    }
    // Keeps the test from passing by looping over nothing.
    EXPECT_GT(resources, 0u);
}

// The string table: exactly the listed ids, each text exact, string 1 the file's size.
TEST(StringTable, HoldsExactlyTheListedIds) {
    ASSERT_NE(StubModule(), nullptr);
    std::set<unsigned> expected = {STUB_SIZE_STRING};
    for (const ExpectedString& string : EXPECTED_STRINGS) {
        expected.insert(string.id);
    }
    std::set<unsigned> stored;
    for (const auto& entry : StringTableTexts()) {
        stored.insert(entry.first);
    }
    EXPECT_EQ(stored, expected);
}

TEST(StringTable, StoresEachTextExactly) {
    ASSERT_NE(StubModule(), nullptr);
    std::map<unsigned, std::string> stored = StringTableTexts();
    for (const ExpectedString& string : EXPECTED_STRINGS) {
        // The two readings cover different things: the block as stored and the string as a program
        // loads it. A missing id makes stored[...] an empty text, which matches none of the
        // expected ones.
        EXPECT_EQ(stored[string.id], string.text) << "string " << string.id << " as stored";
        EXPECT_EQ(LoadedString(string.id), string.text) << "string " << string.id << " as loaded";
    }
}

TEST(StringTable, StubSizeStringIsTheFileSizeInFiveDigits) {
    ASSERT_NE(StubModule(), nullptr);
    std::vector<unsigned char> file = ReadWholeFile(StubPath());
    ASSERT_FALSE(file.empty());
    // Checked before formatting: 100000 has six digits, and snprintf would cut it to "10000".
    ASSERT_LT(file.size(), STUB_SIZE_LIMIT) << "string 1 cannot hold the stub's size";
    char expected[STUB_SIZE_DIGITS + 1];
    // Smaller sizes are padded with zeros: 8192 becomes "08192".
    snprintf(expected, sizeof expected, "%05u", static_cast<unsigned>(file.size()));
    EXPECT_EQ(LoadedString(STUB_SIZE_STRING), expected);
    EXPECT_EQ(StringTableTexts()[STUB_SIZE_STRING], expected);
}

// Dialog templates: one parametrised case per documented dialog.
void PrintTo(const ExpectedDialog& dialog, std::ostream* out) {
    *out << "dialog " << dialog.id;
}

// Carries a whole ExpectedDialog as its parameter, so both tests below run once for each row of
// EXPECTED_DIALOGS.
class DialogTemplateTest : public testing::TestWithParam<ExpectedDialog> {};

TEST_P(DialogTemplateTest, HeaderMatches) {
    const ExpectedDialog& expected = GetParam();
    ASSERT_NE(StubModule(), nullptr);
    std::vector<uint8_t> bytes = ResourceBytes(RT_DIALOG, expected.id);
    ASSERT_FALSE(bytes.empty()) << "dialog " << expected.id << " is missing";
    DialogTemplate dialog = ParseDialog(bytes);
    ASSERT_FALSE(dialog.truncated);
    EXPECT_EQ(dialog.extended, expected.extended);
    EXPECT_EQ(dialog.title, expected.title);
    EXPECT_EQ(Hex(dialog.style), Hex(expected.style));
    EXPECT_EQ(Hex(dialog.exStyle), Hex(0));
    EXPECT_EQ(dialog.helpId, 0u);
    EXPECT_EQ(dialog.x, expected.x);
    EXPECT_EQ(dialog.y, expected.y);
    EXPECT_EQ(dialog.cx, expected.cx);
    EXPECT_EQ(dialog.cy, expected.cy);
    EXPECT_EQ(dialog.menu.ordinal, 0);
    EXPECT_EQ(dialog.menu.text, "");
    EXPECT_EQ(dialog.windowClass.ordinal, 0);
    EXPECT_EQ(dialog.windowClass.text, "");
    EXPECT_EQ(dialog.pointSize, expected.pointSize);
    EXPECT_EQ(dialog.face, expected.face);
    if (expected.extended) {
        EXPECT_EQ(dialog.weight, expected.weight);
        EXPECT_EQ(dialog.italic, expected.italic);
        EXPECT_EQ(dialog.charset, expected.charset);
    }
}

TEST_P(DialogTemplateTest, ControlsMatchInOrder) {
    const ExpectedDialog& expected = GetParam();
    ASSERT_NE(StubModule(), nullptr);
    DialogTemplate dialog = ParseDialog(ResourceBytes(RT_DIALOG, expected.id));
    ASSERT_FALSE(dialog.truncated);
    // Must stop the test on a mismatch: the loop indexes both lists with the same i.
    ASSERT_EQ(dialog.items.size(), expected.controlCount);
    for (size_t i = 0; i < expected.controlCount; ++i) {
        const ExpectedControl& want = expected.controls[i];
        const DialogItem& item = dialog.items[i];
        // The position is named next to the id because several controls share NO_ID, which shows
        // as -1.
        SCOPED_TRACE("control " + std::to_string(i + 1) + ", id " + std::to_string(want.id));
        EXPECT_EQ(item.className, want.className);
        EXPECT_EQ(item.id, StoredId(want.id, expected.extended));
        EXPECT_EQ(item.text.ordinal, want.textOrdinal);
        EXPECT_EQ(item.text.text, want.text);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.w, want.w);
        EXPECT_EQ(item.h, want.h);
        EXPECT_EQ(Hex(item.style), Hex(want.style));
        EXPECT_EQ(Hex(item.exStyle), Hex(want.exStyle));
        EXPECT_EQ(item.helpId, 0u);
        EXPECT_EQ(item.creationDataSize, 0);
    }
}

// Gives names such as Main103 and Password115. The test library accepts only letters, digits and
// underscores here and needs each name to be unique.
std::string DialogCaseName(const testing::TestParamInfo<ExpectedDialog>& info) {
    return std::string(info.param.name) + std::to_string(info.param.id);
}

INSTANTIATE_TEST_SUITE_P(StubDialogs, DialogTemplateTest, testing::ValuesIn(EXPECTED_DIALOGS),
                         DialogCaseName);

// The icon group and its two images.
#pragma pack(push, 2)
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};

// Packed to 2 bytes this is the 14 byte entry of the resource; with default packing it would be
// padded to 16 and the second entry would be read from the wrong place.
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
#pragma pack(pop)

const WORD ICON_RESOURCE_TYPE = 1;
const size_t ICON_COUNT = sizeof EXPECTED_ICON_IMAGES / sizeof EXPECTED_ICON_IMAGES[0];

TEST(IconGroup, ListsTheTwoSixteenColourImages) {
    ASSERT_NE(StubModule(), nullptr);
    std::vector<uint8_t> bytes = ResourceBytes(RT_GROUP_ICON, ICON_GROUP_ID);
    // 6 bytes of header and two entries of 14 make 34. Checking the size first keeps the copies
    // below inside the vector.
    ASSERT_EQ(bytes.size(), sizeof(IconGroupHeader) + ICON_COUNT * sizeof(IconGroupEntry));
    IconGroupHeader header;
    memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(header.type, ICON_RESOURCE_TYPE);
    ASSERT_EQ(header.count, ICON_COUNT);
    for (size_t i = 0; i < ICON_COUNT; ++i) {
        const ExpectedIconImage& want = EXPECTED_ICON_IMAGES[i];
        IconGroupEntry entry;
        memcpy(&entry, bytes.data() + sizeof header + i * sizeof entry, sizeof entry);
        SCOPED_TRACE("image " + std::to_string(want.id));
        EXPECT_EQ(entry.id, want.id);
        EXPECT_EQ(entry.width, want.size);
        EXPECT_EQ(entry.height, want.size);
        EXPECT_EQ(entry.colourCount, want.colours);
        EXPECT_EQ(entry.reserved, 0);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitCount, want.bitCount);
        EXPECT_EQ(entry.bytesInResource, want.bytes);
    }
}

TEST(IconGroup, ImagesAreFourBitBitmapsOfTheListedSize) {
    ASSERT_NE(StubModule(), nullptr);
    for (const ExpectedIconImage& want : EXPECTED_ICON_IMAGES) {
        SCOPED_TRACE("image " + std::to_string(want.id));
        std::vector<uint8_t> bytes = ResourceBytes(RT_ICON, want.id);
        // Also ensures that there are enough bytes for the header copied below.
        ASSERT_EQ(bytes.size(), want.bytes);
        BITMAPINFOHEADER header;
        memcpy(&header, bytes.data(), sizeof header);
        EXPECT_EQ(header.biSize, sizeof header);
        EXPECT_EQ(header.biWidth, want.size);
        // An icon image's height counts the colour bitmap and the mask.
        EXPECT_EQ(header.biHeight, 2 * want.size);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, want.bitCount);
        EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    }
}

// The version block: the fixed part through the platform's version calls, the string table
// and translation by walking the block itself.
std::vector<uint8_t> FileVersionInfo() {
    std::string path = StubPath();
    DWORD ignored = 0;
    std::vector<uint8_t> info(GetFileVersionInfoSizeA(path.c_str(), &ignored));
    // A size of 0 means that there is no version information; that and a failed read both come out
    // as an empty vector.
    if (!info.empty() && !GetFileVersionInfoA(path.c_str(), 0, info.size(), info.data())) {
        info.clear();
    }
    return info;
}

TEST(VersionBlock, FixedPartMatches) {
    std::vector<uint8_t> info = FileVersionInfo();
    ASSERT_FALSE(info.empty()) << "no version information, error " << GetLastError();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
    ASSERT_EQ(size, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00030000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

TEST(VersionBlock, PlatformReadsEachStringValue) {
    std::vector<uint8_t> info = FileVersionInfo();
    ASSERT_FALSE(info.empty());
    for (const auto& entry : EXPECTED_VERSION_STRINGS) {
        std::string query =
            std::string("\\StringFileInfo\\") + VERSION_STRING_TABLE + "\\" + entry.first;
        char* value = nullptr;
        UINT length = 0;
        // Stops at the first missing string, since value might still be null and could not be made
        // into a std::string.
        ASSERT_TRUE(
            VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << entry.first;
        EXPECT_EQ(std::string(value), entry.second) << entry.first;
    }
}

// Walks the raw block so that extra tables, translations or strings show up; the platform's query
// can only confirm names it is asked for.
TEST(VersionBlock, HoldsOneStringTableAndOneTranslation) {
    ASSERT_NE(StubModule(), nullptr);
    std::vector<uint8_t> bytes = ResourceBytes(RT_VERSION, VersionResourceId());
    ASSERT_FALSE(bytes.empty());
    ByteReader reader = MakeReader(bytes);
    VersionNode root = ReadVersionNode(reader);
    ASSERT_FALSE(reader.failed);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    EXPECT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(ChildKeys(root), (std::vector<std::string>{"StringFileInfo", "VarFileInfo"}));

    const VersionNode* stringInfo = FindChild(root, "StringFileInfo");
    ASSERT_NE(stringInfo, nullptr);
    ASSERT_EQ(ChildKeys(*stringInfo), std::vector<std::string>{VERSION_STRING_TABLE});
    std::map<std::string, std::string> values;
    for (const VersionNode& value : stringInfo->children[0].children) {
        EXPECT_EQ(value.type, VERSION_TEXT_VALUE) << value.key;
        // The map would silently keep the last of two equal keys, so repetition is checked before
        // the assignment.
        EXPECT_EQ(values.count(value.key), 0u) << value.key << " appears twice";
        values[value.key] = VersionText(value);
    }
    EXPECT_EQ(values, EXPECTED_VERSION_STRINGS);

    const VersionNode* varInfo = FindChild(root, "VarFileInfo");
    ASSERT_NE(varInfo, nullptr);
    ASSERT_EQ(ChildKeys(*varInfo), std::vector<std::string>{"Translation"});
    const std::vector<uint8_t>& pair = varInfo->children[0].value;
    // The pair is stored as two words, language first and low byte first: 09 04 B0 04.
    std::vector<uint8_t> expected = {LOBYTE(VERSION_LANGUAGE), HIBYTE(VERSION_LANGUAGE),
                                     LOBYTE(VERSION_CODE_PAGE), HIBYTE(VERSION_CODE_PAGE)};
    EXPECT_EQ(pair, expected);
}

} // namespace
