// Reading and rewriting the caption and the unnamed control's text of a classic dialog
// template.
#include "dialog_template.h"

#include "archive/little_endian.h"

namespace {

// Style, extended style, item count, x, y, width and height.
const size_t TEMPLATE_HEADER_SIZE = 18;
const size_t TEMPLATE_COUNT_OFFSET = 8;
const size_t TEMPLATE_WIDTH_OFFSET = 14;
// Style, extended style, x, y, width, height and id.
const size_t ITEM_HEADER_SIZE = 18;
const size_t ITEM_WIDTH_OFFSET = 12;
const size_t ITEM_ID_OFFSET = 16;
const size_t ITEM_ALIGNMENT = 4;
const uint32_t SET_FONT_STYLE = 0x40;
// An extended template starts with version 1 and this signature.
const uint32_t EXTENDED_TEMPLATE_START = 0xFFFF0001;
// This first unit announces an ordinal that takes one more unit, so such a field is four bytes
// long and has no terminating zero.
const uint16_t ORDINAL_MARK = 0xFFFF;
const uint16_t NO_CONTROL_ID = 0xFFFF;
// The static control's class, as an ordinal or by its name.
const uint16_t STATIC_CLASS = 0x0082;
const char STATIC_CLASS_NAME[] = "STATIC";
// Clearing this bit turns an ASCII lower-case letter into its capital: 0x73 ('s') becomes 0x53
// ('S').
const uint16_t LOWER_CASE_BIT = 0x20;
const size_t UNIT_SIZE = 2;
const int NARROW_CHARACTER_UNITS = 4;
const int WIDE_CHARACTER_UNITS = 8;

// Byte offsets of one item within the template. The range from textStart to textEnd takes in the
// terminating zero or the whole ordinal, so ReplaceDialogTexts can swap it and copy what lies
// before and behind it unchanged.
struct ItemLayout {
    size_t start = 0;
    size_t textStart = 0;
    size_t textEnd = 0;
    size_t end = 0;
    bool isNotice = false;
};

// Offsets that cut the template into the pieces ReplaceDialogTexts copies. They count only after
// ReadLayout returned true; after false they may be half filled, and notice, an index into items,
// may name the wrong item or none.
struct TemplateLayout {
    size_t titleStart = 0;
    size_t titleEnd = 0;
    size_t headerEnd = 0;
    std::vector<ItemLayout> items;
    size_t itemsEnd = 0;
    size_t notice = 0;
};

// Checks no bounds; the caller must know that two bytes lie at position.
uint16_t UnitAt(const std::vector<unsigned char>& data, size_t position) {
    return ReadUint16(data.data() + position);
}

// Moves past a zero-terminated UTF-16 text; false when it runs past the end.
bool SkipText(const std::vector<unsigned char>& data, size_t* position) {
    // An empty text is a lone zero unit and moves the position by two bytes. A single byte left at
    // the end is not read as a unit, so the text counts as unterminated.
    for (; *position + UNIT_SIZE <= data.size(); *position += UNIT_SIZE) {
        if (UnitAt(data, *position) == 0) {
            *position += UNIT_SIZE;
            return true;
        }
    }
    return false;
}

// A name or an ordinal (0xFFFF and a number); *ordinal tells which it was.
bool SkipNameOrOrdinal(const std::vector<unsigned char>& data, size_t* position, bool* ordinal,
                       uint16_t* number) {
    if (*position + UNIT_SIZE > data.size()) {
        return false;
    }
    *ordinal = UnitAt(data, *position) == ORDINAL_MARK;
    // A text leaves *number as it was, so the number counts only when *ordinal is true. An absent
    // menu or class is a lone zero unit and passes as an empty text.
    if (!*ordinal) {
        return SkipText(data, position);
    }
    if (*position + 2 * UNIT_SIZE > data.size()) {
        return false;
    }
    *number = UnitAt(data, *position + UNIT_SIZE);
    *position += 2 * UNIT_SIZE;
    return true;
}

// Whether the class named from start to end (its terminating zero included) is the static
// control's; the dialog manager compares class names without regard to case.
bool IsStaticClassName(const std::vector<unsigned char>& data, size_t start, size_t end) {
    size_t length = sizeof STATIC_CLASS_NAME - 1;
    // The range includes the zero, so only 14 bytes can match: six letters and the zero at two
    // bytes each. The loop below then stays within the range.
    if (end - start != (length + 1) * UNIT_SIZE) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        uint16_t unit = UnitAt(data, start + i * UNIT_SIZE);
        if ((unit & ~LOWER_CASE_BIT) != (uint16_t)STATIC_CLASS_NAME[i]) {
            return false;
        }
    }
    return true;
}

// Rounds up to a multiple of four: 18 gives 21 / 4 * 4 = 20, and 20 gives 23 / 4 * 4 = 20.
size_t AlignItem(size_t position) {
    return (position + ITEM_ALIGNMENT - 1) / ITEM_ALIGNMENT * ITEM_ALIGNMENT;
}

// *position may still lie before the item's boundary. It moves on only when the item is read
// whole, to the end of the creation data without padding, so the last item need not be padded.
bool ReadItem(const std::vector<unsigned char>& data, size_t* position, ItemLayout* item) {
    item->start = AlignItem(*position);
    size_t at = item->start + ITEM_HEADER_SIZE;
    if (at > data.size()) {
        return false;
    }
    bool ordinal = false;
    uint16_t number = 0;
    size_t classStart = at;
    if (!SkipNameOrOrdinal(data, &at, &ordinal, &number)) {
        return false;
    }
    // This has to be settled before the text is read, since the next call overwrites ordinal and
    // number.
    bool staticClass = ordinal ? number == STATIC_CLASS : IsStaticClassName(data, classStart, at);
    item->textStart = at;
    if (!SkipNameOrOrdinal(data, &at, &ordinal, &number)) {
        return false;
    }
    item->textEnd = at;
    // An ordinal in place of the text has no string to replace, so such a control is passed over
    // even without an id.
    item->isNotice =
        staticClass && !ordinal && UnitAt(data, item->start + ITEM_ID_OFFSET) == NO_CONTROL_ID;
    // The count of creation data bytes, which follow it.
    if (at + UNIT_SIZE > data.size()) {
        return false;
    }
    at += UNIT_SIZE + UnitAt(data, at);
    if (at > data.size()) {
        return false;
    }
    item->end = at;
    *position = at;
    return true;
}

bool ReadLayout(const std::vector<unsigned char>& data, TemplateLayout* layout) {
    if (data.size() < TEMPLATE_HEADER_SIZE || ReadUint32(data.data()) == EXTENDED_TEMPLATE_START) {
        return false;
    }
    size_t at = TEMPLATE_HEADER_SIZE;
    bool ordinal = false;
    uint16_t number = 0;
    // The menu and the window class.
    if (!SkipNameOrOrdinal(data, &at, &ordinal, &number) ||
        !SkipNameOrOrdinal(data, &at, &ordinal, &number)) {
        return false;
    }
    layout->titleStart = at;
    if (!SkipText(data, &at)) {
        return false;
    }
    layout->titleEnd = at;
    // The font fields exist only with this style bit; reading them without it would take the first
    // item for a font.
    if (ReadUint32(data.data()) & SET_FONT_STYLE) {
        // The point size and the face.
        at += UNIT_SIZE;
        if (at > data.size() || !SkipText(data, &at)) {
            return false;
        }
    }
    layout->headerEnd = at;
    size_t count = UnitAt(data, TEMPLATE_COUNT_OFFSET);
    size_t notices = 0;
    for (size_t i = 0; i < count; ++i) {
        ItemLayout item;
        if (!ReadItem(data, &at, &item)) {
            return false;
        }
        // With several matches the last index stays, but the function then returns false, so the
        // index is not used.
        if (item.isNotice) {
            layout->notice = i;
            ++notices;
        }
        layout->items.push_back(item);
    }
    layout->itemsEnd = at;
    // Nothing but the padding to the next item's boundary may follow.
    return notices == 1 && data.size() - at < ITEM_ALIGNMENT;
}

void AppendRange(std::vector<unsigned char>* out, const std::vector<unsigned char>& data,
                 size_t start, size_t end) {
    out->insert(out->end(), data.begin() + (long)start, data.begin() + (long)end);
}

// Adds the terminating zero itself, so the text must come without one, as TextBetween returns it.
void AppendText(std::vector<unsigned char>* out, const std::string& utf16) {
    out->insert(out->end(), utf16.begin(), utf16.end());
    out->insert(out->end(), UNIT_SIZE, 0);
}

std::string TextBetween(const std::vector<unsigned char>& data, size_t start, size_t end) {
    // Without the terminating zero.
    return std::string(data.begin() + (long)start, data.begin() + (long)(end - UNIT_SIZE));
}

// Looks at single UTF-16 units, so characters written as surrogate pairs are not found here;
// EstimateDialogUnits counts those by their high surrogate.
bool IsWideCharacter(uint32_t unit) {
    return (unit >= 0x1100 && unit <= 0x115F) || (unit >= 0x2E80 && unit <= 0xA4CF) ||
           (unit >= 0xAC00 && unit <= 0xD7A3) || (unit >= 0xF900 && unit <= 0xFAFF) ||
           (unit >= 0xFE30 && unit <= 0xFE4F) || (unit >= 0xFF00 && unit <= 0xFF60) ||
           (unit >= 0xFFE0 && unit <= 0xFFE6);
}

bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

bool ReadDialogTexts(const std::vector<unsigned char>& data, DialogTexts* texts) {
    TemplateLayout layout;
    if (!ReadLayout(data, &layout)) {
        return false;
    }
    // The index is valid, because ReadLayout returns true only after finding exactly one such
    // item.
    const ItemLayout& notice = layout.items[layout.notice];
    texts->title = TextBetween(data, layout.titleStart, layout.titleEnd);
    texts->notice = TextBetween(data, notice.textStart, notice.textEnd);
    texts->dialogWidth = (int16_t)UnitAt(data, TEMPLATE_WIDTH_OFFSET);
    texts->noticeWidth = (int16_t)UnitAt(data, notice.start + ITEM_WIDTH_OFFSET);
    return true;
}

// *rewritten is assigned after the last read of data and stays as it was when false is returned.
bool ReplaceDialogTexts(const std::vector<unsigned char>& data, const std::string* title,
                        const std::string* notice, std::vector<unsigned char>* rewritten) {
    TemplateLayout layout;
    if (!ReadLayout(data, &layout)) {
        return false;
    }
    std::vector<unsigned char> out;
    AppendRange(&out, data, 0, layout.titleStart);
    if (title != nullptr) {
        AppendText(&out, *title);
    } else {
        AppendRange(&out, data, layout.titleStart, layout.titleEnd);
    }
    AppendRange(&out, data, layout.titleEnd, layout.headerEnd);
    for (const ItemLayout& item : layout.items) {
        // The padding is computed for the new position, not copied. If a longer caption moves the
        // header's end from 50 to 52, the two padding bytes go away and the first item still
        // starts at 52.
        out.resize(AlignItem(out.size()), 0);
        if (item.isNotice && notice != nullptr) {
            AppendRange(&out, data, item.start, item.textStart);
            AppendText(&out, *notice);
            AppendRange(&out, data, item.textEnd, item.end);
        } else {
            AppendRange(&out, data, item.start, item.end);
        }
    }
    AppendRange(&out, data, layout.itemsEnd, data.size());
    *rewritten = out;
    return true;
}

int EstimateDialogUnits(const std::string& utf16) {
    int units = 0;
    for (size_t i = 0; i + UNIT_SIZE <= utf16.size(); i += UNIT_SIZE) {
        // The bytes pass through unsigned char, since a plain char may be signed and would spread
        // its sign bit over the unit.
        uint32_t unit = (unsigned char)utf16[i] | (uint32_t)(unsigned char)utf16[i + 1] << 8;
        if (IsLowSurrogate(unit)) {
            // The high surrogate before it counted the character.
            continue;
        }
        // A surrogate pair counts once, as wide. The letter A followed by U+3042 gives 4 + 8 = 12
        // units.
        bool wide = IsWideCharacter(unit) || (unit >= 0xD800 && unit <= 0xDBFF);
        units += wide ? WIDE_CHARACTER_UNITS : NARROW_CHARACTER_UNITS;
    }
    return units;
}
