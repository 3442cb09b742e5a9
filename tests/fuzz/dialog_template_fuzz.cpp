// Fuzz target: the reader and rewriter of a dialog template's caption and notice, which list
// runs on the stub of any packed file. Whatever template the reader accepts, the rewriter
// accepts as well; the rewritten template is read back with the new texts and the old widths,
// and rewriting it once more with the same texts changes nothing.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pe/dialog_template.h"

// UTF-16LE texts of one and of three units: each moves the items behind it differently.
const std::string NEW_TITLE("A\0", 2);
const std::string NEW_NOTICE("(\0c\0)\0", 6);

// Names the broken property on stderr, so that a finding says what it is.
static void Require(bool condition, const char* property) {
    if (!condition) {
        fprintf(stderr, "property broken: %s\n", property);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> input(data, data + size);
    DialogTexts texts;
    std::vector<unsigned char> rewritten;
    bool read = ReadDialogTexts(input, &texts);
    bool replaced = ReplaceDialogTexts(input, &NEW_TITLE, &NEW_NOTICE, &rewritten);
    Require(read == replaced, "read == replaced");
    if (!read) {
        return 0;
    }
    EstimateDialogUnits(texts.title);
    DialogTexts again;
    Require(ReadDialogTexts(rewritten, &again), "ReadDialogTexts(rewritten)");
    Require(again.title == NEW_TITLE && again.notice == NEW_NOTICE, "the new texts read back");
    Require(again.dialogWidth == texts.dialogWidth && again.noticeWidth == texts.noticeWidth,
            "the widths kept");
    std::vector<unsigned char> twice;
    Require(ReplaceDialogTexts(rewritten, &NEW_TITLE, &NEW_NOTICE, &twice), "rewrite twice");
    Require(twice == rewritten, "a second rewrite changes nothing");
    return 0;
}
