// A classic dialog template (DLGTEMPLATE and its DLGITEMTEMPLATE items) read for its caption
// and the text of its one control without an id, and written back with either replaced:
// every other byte of the template (styles, positions, ids, classes, the font, the other
// texts and creation data) is kept, only the items behind a text that changed its length
// move, each to its four-byte boundary as the dialog manager needs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The texts of a template in UTF-16LE bytes, without their terminating zero, and the widths
// in dialog units that the caption's window and the control without an id have.
struct DialogTexts {
    std::string title;
    std::string notice;
    int16_t dialogWidth = 0;
    int16_t noticeWidth = 0;
};

// The texts of the template; false when it is no classic template that ends where its items
// say, or it has not exactly one static control without an id whose text is a string.
bool ReadDialogTexts(const std::vector<unsigned char>& data, DialogTexts* texts);
// The template with the caption and the text of the control without an id replaced by the
// given UTF-16LE texts (null keeps one as it is); false as for ReadDialogTexts.
bool ReplaceDialogTexts(const std::vector<unsigned char>& data, const std::string* title,
                        const std::string* notice, std::vector<unsigned char>* rewritten);
// About how wide the UTF-16LE text is in dialog units in the dialogs' font: a dialog unit is
// a quarter of the font's average character width, and a wide (East Asian) character takes
// about twice the average.
int EstimateDialogUnits(const std::string& utf16);
