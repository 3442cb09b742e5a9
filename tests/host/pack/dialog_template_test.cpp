// The caption and notice rewrite of a classic dialog template against templates composed here
// item by item: a rewrite must give the template that was composed with the new texts, byte
// for byte, whatever the lengths do to the items' four-byte boundaries; templates of any other
// form are refused.
#include "pe/dialog_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const uint32_t DIALOG_STYLE = 0x80C808C0;
const uint16_t NO_ID = 0xFFFF;
const uint16_t BUTTON_CLASS = 0x0080;
const uint16_t STATIC_CLASS = 0x0082;

void Put16(Bytes* out, uint32_t value) {
    out->push_back((unsigned char)value);
    out->push_back((unsigned char)(value >> 8));
}

void Put32(Bytes* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::string Utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back((char)(unit & 0xFF));
        bytes.push_back((char)(unit >> 8));
    }
    return bytes;
}

void PutText(Bytes* out, const std::u16string& text) {
    for (char16_t unit : text) {
        Put16(out, unit);
    }
    Put16(out, 0);
}

struct Item {
    uint16_t id;
    // An ordinal class, or (0) the class named by className.
    uint16_t classOrdinal;
    std::u16string className;
    std::u16string text;
    Bytes creationData;
};

void PutItem(Bytes* out, const Item& item) {
    out->resize((out->size() + 3) / 4 * 4, 0);
    Put32(out, 0x50020002);
    Put32(out, 0);
    for (uint16_t field : {195, 57, 195, 8}) {
        Put16(out, field);
    }
    Put16(out, item.id);
    if (item.classOrdinal != 0) {
        Put16(out, 0xFFFF);
        Put16(out, item.classOrdinal);
    } else {
        PutText(out, item.className);
    }
    PutText(out, item.text);
    Put16(out, (uint32_t)item.creationData.size());
    out->insert(out->end(), item.creationData.begin(), item.creationData.end());
}

// A main dialog of the stub's form: buttons around the notice, the class of each control
// given the way the case asks.
Bytes Compose(const std::u16string& title, const std::u16string& notice,
              const std::u16string& noticeClass = u"STATIC", bool setFont = true) {
    std::vector<Item> items = {
        {1, BUTTON_CLASS, u"", u"&Expand...", {}},
        {1021, 0, u"STATIC", u"Products", {}},
        {NO_ID, noticeClass.empty() ? STATIC_CLASS : (uint16_t)0, noticeClass, notice, {}},
        {2, 0, u"BUTTON", u"Cancel", {7, 8, 9}},
        {1024, STATIC_CLASS, u"", u"Version", {}},
    };
    Bytes out;
    Put32(&out, setFont ? DIALOG_STYLE : DIALOG_STYLE & ~0x40u);
    Put32(&out, 0);
    Put16(&out, (uint32_t)items.size());
    for (uint16_t field : {0, 0, 401, 289}) {
        Put16(&out, field);
    }
    Put16(&out, 0); // no menu
    Put16(&out, 0); // the dialog class
    PutText(&out, title);
    if (setFont) {
        Put16(&out, 8);
        PutText(&out, u"MS Sans Serif");
    }
    for (const Item& item : items) {
        PutItem(&out, item);
    }
    return out;
}

struct RewriteCase {
    const char* name;
    std::u16string noticeClass;
    bool setFont;
    std::u16string newTitle;
    std::u16string newNotice;
    bool replaceTitle;
    bool replaceNotice;
};

class DialogRewriteTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(DialogRewriteTest, GivesTheTemplateComposedWithTheNewTexts) {
    const RewriteCase& c = GetParam();
    const std::u16string oldTitle = u"Oxbelt2 03-00";
    const std::u16string oldNotice = u"Copyright (C) 2026 The drovex authors";
    Bytes original = Compose(oldTitle, oldNotice, c.noticeClass, c.setFont);
    std::string title = Utf16(c.newTitle);
    std::string notice = Utf16(c.newNotice);
    Bytes rewritten;
    ASSERT_TRUE(ReplaceDialogTexts(original, c.replaceTitle ? &title : nullptr,
                                   c.replaceNotice ? &notice : nullptr, &rewritten));
    EXPECT_EQ(rewritten,
              Compose(c.replaceTitle ? c.newTitle : oldTitle,
                      c.replaceNotice ? c.newNotice : oldNotice, c.noticeClass, c.setFont));
    DialogTexts texts;
    ASSERT_TRUE(ReadDialogTexts(rewritten, &texts));
    EXPECT_EQ(texts.title, c.replaceTitle ? title : Utf16(oldTitle));
    EXPECT_EQ(texts.notice, c.replaceNotice ? notice : Utf16(oldNotice));
    EXPECT_EQ(texts.dialogWidth, 401);
    EXPECT_EQ(texts.noticeWidth, 195);
}

// Titles and notices one unit longer or shorter than the old ones move the items behind them
// by two bytes, so each lands off its boundary unless it is aligned again.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogRewriteTest,
    testing::Values(
        RewriteCase{"NothingReplaced", u"STATIC", true, u"", u"", false, false},
        RewriteCase{"TitleOneUnitLonger", u"STATIC", true, u"Oxbelt2 03-00x", u"", true, false},
        RewriteCase{"TitleShorter", u"STATIC", true, u"Acme", u"", true, false},
        RewriteCase{"EmptyNotice", u"STATIC", true, u"", u"", false, true},
        RewriteCase{"BothOddLengths", u"STATIC", true, u"Acme Setup 1", u"\u00a9 2026 Acme", true,
                    true},
        RewriteCase{"JapaneseTitle", u"STATIC", true, u"\u88fd\u54c1", u"", true, false},
        RewriteCase{"LowerCaseClassName", u"static", true, u"A", u"B", true, true},
        RewriteCase{"OrdinalClass", u"", true, u"A", u"B", true, true},
        RewriteCase{"WithoutFont", u"STATIC", false, u"Acme", u"Notice", true, true}),
    [](const testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

TEST(DialogTemplate, RefusesTemplatesOfAnotherForm) {
    Bytes sound = Compose(u"Title", u"Notice");
    Bytes truncated(sound.begin(), sound.end() - 6);
    Bytes trailing = sound;
    trailing.resize(sound.size() + 8, 0);
    Bytes extended = sound;
    extended[0] = 1;
    extended[1] = 0;
    extended[2] = 0xFF;
    extended[3] = 0xFF;
    Bytes noNotice = Compose(u"Title", u"Notice", u"EDIT");
    Bytes twoNotices = sound;
    // The item count says one more: the Products label is read as well as a second notice.
    Bytes extraNotice;
    PutItem(&extraNotice, Item{NO_ID, STATIC_CLASS, u"", u"Second", {}});
    twoNotices.resize((twoNotices.size() + 3) / 4 * 4, 0);
    twoNotices.insert(twoNotices.end(), extraNotice.begin(), extraNotice.end());
    twoNotices[8] = 6;
    Bytes rewritten;
    DialogTexts texts;
    for (const Bytes* refused : {&truncated, &trailing, &extended, &noNotice, &twoNotices}) {
        EXPECT_FALSE(ReadDialogTexts(*refused, &texts));
        std::string title = Utf16(u"New");
        EXPECT_FALSE(ReplaceDialogTexts(*refused, &title, nullptr, &rewritten));
    }
    EXPECT_TRUE(ReadDialogTexts(sound, &texts));
}

TEST(DialogTemplate, EstimatesWideCharactersAtTwiceTheAverage) {
    EXPECT_EQ(EstimateDialogUnits(Utf16(u"")), 0);
    EXPECT_EQ(EstimateDialogUnits(Utf16(u"Acme")), 16);
    EXPECT_EQ(EstimateDialogUnits(Utf16(u"\u88fd\u54c1")), 16);
    EXPECT_EQ(EstimateDialogUnits(Utf16(u"\uff21")), 8);
    // A character beyond the basic plane, written as a surrogate pair, counts once.
    EXPECT_EQ(EstimateDialogUnits(Utf16(u"\U00020000")), 8);
}

} // namespace
