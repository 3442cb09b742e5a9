// Reading the main dialog's texts and the installer exit code mark from a packed file's stub.
#include "stub_marks.h"

#include <cstdio>
#include <vector>

#include "base/code_page.h"
#include "pe/dialog_template.h"
#include "base/pack_failure.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "resources/resource_ids.h"

namespace {

const char RESOURCE_ENCODING[] = "UTF-16LE";

std::vector<unsigned char> ReadStubPart(const PackedArchive& archive) {
    std::vector<unsigned char> bytes((size_t)archive.archiveStart);
    FILE* file = archive.file.get();
    if (fseeko(file, 0, SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        FailWithSystemError("cannot read the stub of " + Quote(archive.path));
    }
    return bytes;
}

std::string ShowResourceText(const std::string& utf16) {
    std::string utf8;
    size_t failedAt = 0;
    return DecodeToUtf8(utf16, RESOURCE_ENCODING, &utf8, &failedAt) ? utf8 : std::string();
}

} // namespace

StubMarks ReadStubMarks(const PackedArchive& archive) {
    StubMarks marks;
    std::vector<unsigned char> bytes = ReadStubPart(archive);
    std::string what = "the stub of " + Quote(archive.path);
    ResourceTree tree;
    try {
        tree = ReadResourceTree(ParsePeFile(bytes, what), what);
    } catch (const PackFailure&) {
        // A stub from elsewhere whose resources this builder cannot read still has an
        // archive to list; it simply shows nothing of them.
        return marks;
    }
    marks.installerExitCode =
        !FindResources(tree, RESOURCE_DATA, false, IDR_INSTALLER_EXIT_CODE).empty();
    std::vector<const ResourceItem*> dialogs =
        FindResources(tree, RESOURCE_DIALOG, false, IDD_MAIN);
    DialogTexts texts;
    if (!dialogs.empty() && ReadDialogTexts(dialogs[0]->data, &texts)) {
        marks.textsKnown = true;
        marks.title = ShowResourceText(texts.title);
        marks.notice = ShowResourceText(texts.notice);
    }
    return marks;
}
