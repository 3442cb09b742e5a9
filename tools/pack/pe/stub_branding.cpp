// The branding options, declared here with their help and parsed, and the rebuilding of the
// stub's resources with them.
#include "stub_branding.h"

#include <algorithm>
#include <sys/stat.h>

#include "archive/little_endian.h"
#include "base/code_page.h"
#include "base/file_handle.h"
#include "dialog_template.h"
#include "ico_file.h"
#include "manifest.h"
#include "base/pack_failure.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "resources/resource_ids.h"

namespace {

// The values run on from the first one, so a new entry gets a code of its own. The codes appear
// only in the declarations below; ApplyBrandingOption tells the options apart by their long names.
enum BrandingOption {
    OPTION_ICON = FIRST_LONG_OPTION_CODE + OPTION_GROUP_CODES,
    OPTION_FILE_VERSION,
    OPTION_PRODUCT_VERSION,
    OPTION_VERSION_STRING,
    OPTION_EXECUTION_LEVEL,
    OPTION_TITLE,
    OPTION_NOTICE,
    OPTION_INSTALLER_EXIT_CODE
};

// The stub names its own size, and so the archive's offset, in five decimal digits.
const size_t MAX_STUB_SIZE = 99999;
// The width to which StampSizeBlock pads with zeros. It must agree with MAX_STUB_SIZE, the largest
// number that this many digits can write.
const size_t SIZE_DIGITS = 5;
// The language of the manifest and the exit code mark, and of the icons when the stub has no icon
// group from which to take one. The version block gets the code page's language instead.
const uint16_t STUB_LANGUAGE = 1033;
const uint16_t ICON_GROUP_ID = 113;
const uint16_t VERSION_RESOURCE_ID = 1;
// String n lives in block n / 16 + 1 at position n % 16.
const uint32_t SIZE_STRING_BLOCK = 1;
const size_t SIZE_STRING_POSITION = 1;
// String 3, the caption of the final message boxes, shares string 1's block.
const size_t CAPTION_STRING_POSITION = 3;
// A string block has sixteen slots whether or not they are used: an empty slot is still a length
// of zero, so it cannot be left out without shifting the strings after it.
const size_t STRINGS_PER_BLOCK = 16;
// An icon group is a header, whose count stands at byte 4, followed by one entry per image with
// the image's resource id in its last two bytes. A group of two images is 6 + 2 * 14 = 34 bytes
// long, with the ids at bytes 18 and 32.
const size_t GROUP_HEADER_SIZE = 6;
const size_t GROUP_ENTRY_SIZE = 14;
const size_t GROUP_ENTRY_ID = 12;
// The version block takes the code page as a 16-bit number, so a larger one would be cut to a
// different code page by the cast in ReplaceVersion.
const uint32_t MAX_VERSION_CODE_PAGE = 0xFFFF;
// These three keys are compared exactly, case included, to decide which texts ConvertVersionTexts
// still has to add.
const char FILE_VERSION_KEY[] = "FileVersion";
const char PRODUCT_VERSION_KEY[] = "ProductVersion";
const char COPYRIGHT_KEY[] = "LegalCopyright";
// The caption bar shows the title between the window's icon and its close box, which take
// about this many dialog units of the dialog's width.
const int CAPTION_BAR_CONTROLS_UNITS = 30;
// The mark's data; the stub looks only at whether the resource is there.
const unsigned char INSTALLER_EXIT_CODE_MARK[] = {1, 0, 0, 0};
const unsigned char LAST_CONTROL_CHARACTER = 0x1F;

VersionNumber TakeVersionNumber(const std::string& option, const std::string& text) {
    VersionNumber number;
    if (!ParseVersionNumber(text, &number)) {
        Fail(option + " needs a version A.B.C.D of one to four numbers from 0 to 65535, not " +
             Quote(text));
    }
    return number;
}

// Splits at the first equals sign, so a value may hold more of them: "Comments=a=b" gives the key
// "Comments" and the value "a=b".
void TakeVersionString(const std::string& text, BrandingOptions* branding) {
    size_t equals = text.find('=');
    // Without an equals sign this takes the whole text as the key, which the next check then
    // refuses.
    std::string key = text.substr(0, equals);
    if (equals == std::string::npos || equals + 1 == text.size() || key.empty()) {
        Fail("--version-string needs KEY=VALUE with a key and a value, not " + Quote(text));
    }
    for (char c : key) {
        // A byte of a multibyte UTF-8 character is refused whether char is signed (it is negative,
        // so below the space) or unsigned (it is above the tilde). The space itself is refused
        // too.
        if (c <= ' ' || c > '~') {
            Fail("--version-string key " + Quote(key) +
                 " holds a character other than printable ASCII");
        }
    }
    // Keys are unique within the list, which keeps the order of the command line. The comparison
    // is case-sensitive, so "Comments" and "comments" count as two keys.
    for (const auto& given : branding->versionStrings) {
        if (given.first == key) {
            Fail("--version-string gives " + Quote(key) + " twice");
        }
    }
    branding->versionStrings.push_back({key, text.substr(equals + 1)});
}

std::vector<unsigned char> ReadStub(const std::string& path) {
    FileHandle stub = OpenForReading(path);
    // The buffer has room for one byte more than the largest stub, so at most 100000 bytes are
    // read, however long the file is.
    std::vector<unsigned char> bytes(MAX_STUB_SIZE + 1);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), stub.get());
    // A short count is the normal case here, since the buffer is larger than a permitted stub.
    // Only the stream's error flag tells a failed read from the end of the file.
    if (std::ferror(stub.get())) {
        FailWithSystemError("cannot read the stub " + Quote(path));
    }
    bytes.resize(got);
    return bytes;
}

// The icon resource ids that an icon group lists.
std::vector<uint32_t> GroupImageIds(const std::vector<unsigned char>& group) {
    std::vector<uint32_t> ids;
    // A group too short for its header lists no images, and the count must not be read from it.
    if (group.size() < GROUP_HEADER_SIZE) {
        return ids;
    }
    size_t count = ReadUint16(group.data() + 4);
    for (size_t i = 0; i < count; ++i) {
        size_t entry = GROUP_HEADER_SIZE + i * GROUP_ENTRY_SIZE;
        // The count comes from the stub's data and may promise more entries than there are bytes.
        // Entries that do not fit whole are passed over.
        if (entry + GROUP_ENTRY_SIZE <= group.size()) {
            ids.push_back(ReadUint16(group.data() + entry + GROUP_ENTRY_ID));
        }
    }
    return ids;
}

// Builds an item with a numeric type and name. It does not look for an item with the same ids, so
// callers that replace a resource remove the old one from the tree first.
ResourceItem MakeItem(uint32_t type, uint32_t id, uint16_t language,
                      const std::vector<unsigned char>& data) {
    ResourceItem item;
    item.type = ResourceId(type);
    item.name = ResourceId(id);
    item.language = language;
    item.data = data;
    return item;
}

// The stub's icon group 113 and the images it lists give way to the icon file's images.
void ReplaceIcon(ResourceTree* tree, const std::vector<IconImage>& images) {
    uint16_t language = STUB_LANGUAGE;
    // These pointers lead into the tree, so the language and the image ids are copied out of them
    // before the first removal or insertion, after which they may no longer be valid.
    std::vector<const ResourceItem*> groups =
        FindResources(*tree, RESOURCE_GROUP_ICON, false, ICON_GROUP_ID);
    if (!groups.empty()) {
        language = groups[0]->language;
    }
    // The ids are gathered from the group in each of its languages, because each language has its
    // own list of images.
    std::vector<uint32_t> oldImages;
    for (const ResourceItem* group : groups) {
        std::vector<uint32_t> ids = GroupImageIds(group->data);
        oldImages.insert(oldImages.end(), ids.begin(), ids.end());
    }
    for (uint32_t id : oldImages) {
        RemoveResources(tree, RESOURCE_ICON, id);
    }
    RemoveResources(tree, RESOURCE_GROUP_ICON, ICON_GROUP_ID);
    // Images of other groups, if there were any, keep their ids.
    uint32_t firstId = 1;
    // Numbering starts above the highest id still in use: with images 1 and 4 left it starts at 5,
    // with none left at 1. Images with a name instead of a number cannot collide and are skipped.
    for (const ResourceItem* other : FindResources(*tree, RESOURCE_ICON, true, 0)) {
        if (!other->name.named) {
            firstId = std::max(firstId, other->name.id + 1);
        }
    }
    // Image i gets the id firstId + i, and BuildIconGroup below receives the same list and the
    // same first id. The order of the images and the start must stay the same in both, or the
    // group would point to the wrong images.
    for (size_t i = 0; i < images.size(); ++i) {
        tree->push_back(MakeItem(RESOURCE_ICON, firstId + (uint32_t)i, language, images[i].data));
    }
    tree->push_back(MakeItem(RESOURCE_GROUP_ICON, ICON_GROUP_ID, language,
                             BuildIconGroup(images, (uint16_t)firstId)));
}

// The version texts in UTF-16, each checked against the code page the archive is read in.
std::vector<VersionText> ConvertVersionTexts(const BrandingOptions& branding,
                                             const FixedVersionInfo& fixed, uint32_t codePage) {
    // Works on a copy, so the texts added below do not get into the options. With only CompanyName
    // and a notice given, the result is CompanyName, LegalCopyright, FileVersion and
    // ProductVersion, in that order.
    std::vector<std::pair<std::string, std::string>> given = branding.versionStrings;
    bool hasFileVersion = false;
    bool hasProductVersion = false;
    bool hasCopyright = false;
    for (const auto& text : given) {
        hasFileVersion = hasFileVersion || text.first == FILE_VERSION_KEY;
        hasProductVersion = hasProductVersion || text.first == PRODUCT_VERSION_KEY;
        hasCopyright = hasCopyright || text.first == COPYRIGHT_KEY;
    }
    // The notice is the file's copyright unless one is given for the version block alone.
    if (branding.noticeGiven && !hasCopyright && !branding.notice.empty()) {
        // An empty notice does not get here: it blanks the dialog's line but adds no
        // LegalCopyright text.
        given.push_back({COPYRIGHT_KEY, branding.notice});
    }
    // The caller has already put the options' numbers into the fixed fields, so this text agrees
    // with them. A FileVersion given with --version-string is kept as it is, even if it differs
    // from the number.
    if (!hasFileVersion) {
        given.push_back({FILE_VERSION_KEY, FormatVersionNumber(fixed.fileVersion)});
    }
    if (!hasProductVersion) {
        given.push_back({PRODUCT_VERSION_KEY, FormatVersionNumber(fixed.productVersion)});
    }
    std::vector<VersionText> texts;
    for (const auto& text : given) {
        std::string what = "--version-string " + Quote(text.first + "=" + text.second);
        // Called only for its check: the converted text is dropped, and a text that the code page
        // cannot hold ends the run here. The block itself stores UTF-16.
        ConvertToCodePage(text.second, codePage, what);
        texts.push_back({text.first, ConvertToUtf16(text.second, what)});
    }
    return texts;
}

// Every version resource of the stub gives way to one block with the given fields; the fixed
// fields that no option sets are the stub's own.
void ReplaceVersion(ResourceTree* tree, const BrandingOptions& branding, uint32_t codePage) {
    // Checked before the tree is touched. 65535 still passes; 65536 would become 0 in the 16-bit
    // field.
    if (codePage > MAX_VERSION_CODE_PAGE) {
        Fail("--codepage " + std::to_string(codePage) +
             " cannot be named in version information, which holds at most 65535");
    }
    FixedVersionInfo fixed;
    // The first version resource supplies the fixed fields. They must be read before the erase
    // below, which destroys the items that these pointers lead to.
    std::vector<const ResourceItem*> blocks = FindResources(*tree, RESOURCE_VERSION, true, 0);
    if (!blocks.empty()) {
        ReadFixedVersion(blocks[0]->data, &fixed);
    }
    if (branding.fileVersionGiven) {
        fixed.fileVersion = branding.fileVersion;
    }
    if (branding.productVersionGiven) {
        fixed.productVersion = branding.productVersion;
    }
    std::vector<VersionText> texts = ConvertVersionTexts(branding, fixed, codePage);
    // Removal goes by type alone, whatever the name or language, so that no old block in another
    // language is left beside the new one for Windows to choose.
    tree->erase(std::remove_if(tree->begin(), tree->end(),
                               [](const ResourceItem& item) {
                                   return !item.type.named && item.type.id == RESOURCE_VERSION;
                               }),
                tree->end());
    // The same language marks the resource in the tree and goes into the block's contents, so the
    // two agree.
    uint16_t language = LanguageOfCodePage(codePage);
    tree->push_back(MakeItem(RESOURCE_VERSION, VERSION_RESOURCE_ID, language,
                             BuildVersionBlock(fixed, texts, language, (uint16_t)codePage)));
}

// BrandStub calls this on each run, with the default level when no option names one, so a branded
// stub always carries a manifest written here.
void ReplaceManifest(ResourceTree* tree, const std::string& level) {
    RemoveResources(tree, RESOURCE_MANIFEST, MANIFEST_RESOURCE_ID);
    std::string manifest = BuildManifest(level);
    tree->push_back(MakeItem(RESOURCE_MANIFEST, MANIFEST_RESOURCE_ID, STUB_LANGUAGE,
                             std::vector<unsigned char>(manifest.begin(), manifest.end())));
}

// The block's strings with string 1 written as the size in five digits and, when one is
// given, string 3 as the caption (UTF-16LE bytes).
std::vector<unsigned char> StampSizeBlock(const std::vector<unsigned char>& data, size_t size,
                                          const std::string* caption, const std::string& what) {
    // A string in the block is a 16-bit count of UTF-16 units followed by the units, with no
    // terminator. A slot can be found only by walking over those before it, so the whole block is
    // read, changed and written anew.
    std::vector<std::u16string> strings;
    size_t position = 0;
    for (size_t i = 0; i < STRINGS_PER_BLOCK && position + 2 <= data.size(); ++i) {
        size_t length = ReadUint16(data.data() + position);
        position += 2;
        // The loop condition guarantees that position is not past the end here, so the subtraction
        // cannot wrap around.
        if (length * 2 > data.size() - position) {
            Fail(what + " has a malformed string table");
        }
        std::u16string text;
        for (size_t c = 0; c < length; ++c) {
            text.push_back((char16_t)ReadUint16(data.data() + position + 2 * c));
        }
        position += 2 * length;
        strings.push_back(text);
    }
    // A block that ends early is filled up with empty strings, so the two slots written below
    // exist.
    strings.resize(STRINGS_PER_BLOCK);
    std::string digits = std::to_string(size);
    // Pads on the left: 512 becomes "00512" and 0 becomes "00000". The minimum keeps the count
    // from wrapping around for a number of more than five digits, which then gets no zeros.
    digits.insert(0, SIZE_DIGITS - std::min(SIZE_DIGITS, digits.size()), '0');
    strings[SIZE_STRING_POSITION] = std::u16string(digits.begin(), digits.end());
    if (caption != nullptr) {
        std::u16string text;
        // Joins two bytes, low one first, into a unit: 0xAC 0x20 becomes 0x20AC. The loop
        // condition leaves out a single byte at the end.
        for (size_t i = 0; i + 1 < caption->size(); i += 2) {
            text.push_back(
                (char16_t)((unsigned char)(*caption)[i] | (unsigned char)(*caption)[i + 1] << 8));
        }
        strings[CAPTION_STRING_POSITION] = text;
    }
    // Writes all sixteen slots in the layout read above. The size string takes 2 + 5 * 2 = 12
    // bytes whatever its digits are, which is what keeps the block's length steady between
    // BrandStub's two passes.
    std::vector<unsigned char> rewritten;
    for (const std::u16string& text : strings) {
        rewritten.push_back((unsigned char)text.size());
        rewritten.push_back((unsigned char)(text.size() >> 8));
        for (char16_t unit : text) {
            rewritten.push_back((unsigned char)unit);
            rewritten.push_back((unsigned char)(unit >> 8));
        }
    }
    return rewritten;
}

// String 1 (and string 3 with a caption) is stamped in every language of its block,
// whichever the loader chooses.
void StampSizeString(ResourceTree* tree, size_t size, const std::string* caption,
                     const std::string& what) {
    bool stamped = false;
    for (ResourceItem& item : *tree) {
        if (!item.type.named && item.type.id == RESOURCE_STRING && !item.name.named &&
            item.name.id == SIZE_STRING_BLOCK) {
            item.data = StampSizeBlock(item.data, size, caption, what);
            stamped = true;
        }
    }
    // Without a block to stamp, the stub would have no string that tells it where the archive
    // starts, so the run ends here.
    if (!stamped) {
        Fail(what + " has no string resource 1");
    }
}

// Takes the tree by value: the stamping changes this call's copy only, and BrandStub can call it
// twice with the same tree and different sizes.
std::vector<unsigned char> RebuildStub(const PeFile& stub, ResourceTree tree, size_t size,
                                       const std::string* caption, const std::string& what) {
    StampSizeString(&tree, size, caption, what);
    // The data entries of a resource section hold addresses relative to the image, not to the
    // section, so the section's address must be known when the tree is written.
    const PeSection& section = stub.sections[FindResourceSection(stub, what)];
    return ReplaceResourceSection(stub, WriteResourceSection(tree, section.virtualAddress), what);
}

// A caption or notice stands on one line: a control character would show as a box or break it.
std::string TakeLineText(const std::string& option, const std::string& text) {
    // The cast matters where char is signed: the bytes of an accented letter, such as 0xC3 0xA9,
    // would be negative and count as control characters.
    for (char c : text) {
        if ((unsigned char)c <= LAST_CONTROL_CHARACTER) {
            Fail(option + " " + Quote(text) + " holds a control character, which its one line " +
                 "cannot show");
        }
    }
    return text;
}

// The text checked against the code page that the stub's string loads convert it into, in
// the UTF-16LE that resources hold.
std::string ConvertLineText(const std::string& option, const std::string& text, uint32_t codePage) {
    std::string what = option + " " + Quote(text);
    // As with the version texts, the result is dropped and only the check counts. The resource
    // gets the UTF-16 form.
    ConvertToCodePage(text, codePage, what);
    return ConvertToUtf16(text, what);
}

// Measures the UTF-16 form but quotes the text as the user gave it. A text exactly as wide as its
// place brings no note, and a wider one does not stop the build.
void NoteWidth(const std::string& option, const std::string& text, const std::string& utf16,
               int shown, const std::string& where) {
    int width = EstimateDialogUnits(utf16);
    if (width > shown) {
        ReportNote(option + " " + Quote(text) + " is about " + std::to_string(width) +
                   " dialog units wide, and " + where + " shows " + std::to_string(shown) +
                   ": the rest is cut off");
    }
}

// The main dialog 103 in every language with its caption and notice replaced.
void ReplaceMainDialogTexts(ResourceTree* tree, const std::string* title, const std::string* notice,
                            const BrandingOptions& branding, const std::string& what) {
    // Also marks the first language of the dialog, so that a text too wide is noted once and not
    // again for each further language. The widths are those of that first dialog.
    bool found = false;
    for (ResourceItem& item : *tree) {
        if (item.type.named || item.type.id != RESOURCE_DIALOG || item.name.named ||
            item.name.id != IDD_MAIN) {
            continue;
        }
        DialogTexts texts;
        std::vector<unsigned char> rewritten;
        // The old template is read for its widths and the new one goes into a separate buffer, so
        // item.data stays whole until both steps have succeeded. A null title or notice stands for
        // an option that was not given.
        if (!ReadDialogTexts(item.data, &texts) ||
            !ReplaceDialogTexts(item.data, title, notice, &rewritten)) {
            Fail(what + " has a main dialog 103 that is no classic template with one notice " +
                 "control, so --title and --notice cannot be set in it");
        }
        // In a dialog 200 units wide, for example, the title has 200 - 30 = 170 units before a
        // note is made.
        if (!found && title != nullptr) {
            NoteWidth("--title", branding.title, *title,
                      texts.dialogWidth - CAPTION_BAR_CONTROLS_UNITS, "the main dialog's caption");
        }
        if (!found && notice != nullptr) {
            NoteWidth("--notice", branding.notice, *notice, texts.noticeWidth,
                      "the main dialog's notice");
        }
        item.data = rewritten;
        found = true;
    }
    if (!found) {
        Fail(what + " has no main dialog 103, so --title and --notice cannot be set");
    }
}

void AddInstallerExitCodeMark(ResourceTree* tree) {
    // Removing first leaves a single mark even if the stub already has one.
    RemoveResources(tree, RESOURCE_DATA, IDR_INSTALLER_EXIT_CODE);
    tree->push_back(MakeItem(RESOURCE_DATA, IDR_INSTALLER_EXIT_CODE, STUB_LANGUAGE,
                             std::vector<unsigned char>(std::begin(INSTALLER_EXIT_CODE_MARK),
                                                        std::end(INSTALLER_EXIT_CODE_MARK))));
}

} // namespace

const std::vector<OptionDeclaration>& BrandingOptionDeclarations() {
    // The names stand here without dashes, while ApplyBrandingOption expects them with dashes. The
    // help of file-version is empty because the text under product-version covers both, so these
    // two must stay together. A null argument name marks an option that takes no value.
    static const std::vector<OptionDeclaration> declarations = {
        {"icon", 0, "FILE.ico", OPTION_ICON,
         "the file's icon: every image of the icon file replaces the\n"
         "stub's icon group (the stub must stay below 100000 bytes)"},
        {"file-version", 0, "A.B.C.D", OPTION_FILE_VERSION, ""},
        {"product-version", 0, "A.B.C.D", OPTION_PRODUCT_VERSION,
         "the version numbers of the file's version information,\n"
         "one to four numbers from 0 to 65535 (also its FileVersion\n"
         "and ProductVersion texts)"},
        {"version-string", 0, "KEY=VALUE", OPTION_VERSION_STRING,
         "a text of the version information, such as CompanyName,\n"
         "FileDescription, ProductName, LegalCopyright,\n"
         "OriginalFilename or Comments; repeatable. Any of these three\n"
         "replaces the stub's version texts by the given ones, in the\n"
         "language of --codepage"},
        {"execution-level", 0, "asInvoker|highestAvailable|requireAdministrator",
         OPTION_EXECUTION_LEVEL,
         "the level Windows starts the file with (default asInvoker:\n"
         "a manifest saying it is written with any branding option)"},
        {"title", 0, "TEXT", OPTION_TITLE,
         "the caption of the main dialog and of the final message\n"
         "boxes (instead of the stub's own); the other dialogs keep\n"
         "theirs"},
        {"notice", 0, "TEXT", OPTION_NOTICE,
         "the main dialog's notice line (instead of the stub maker's),\n"
         "and the version information's LegalCopyright unless\n"
         "--version-string gives one (so, like those three, it\n"
         "replaces the stub's version texts). Both texts must fit\n"
         "--codepage; a text wider than its place is noted"},
        {"installer-exit-code", 0, nullptr, OPTION_INSTALLER_EXIT_CODE,
         "an install run that started the installer and waited for it\n"
         "ends with the installer's exit code instead of 0 (with 5\n"
         "only when the installer gave 0 and the temporary folder\n"
         "cannot be deleted); needs --installer"},
    };
    return declarations;
}

// A new option needs a code, a declaration, a branch here, a term in HasBranding and its step in
// BrandStub. A value that is refused leaves by exception, so a return of true means that it was
// accepted.
bool ApplyBrandingOption(const std::string& option, const std::string& value,
                         BrandingOptions* branding) {
    if (option == "--icon") {
        branding->iconPath = value;
        // An empty path must be refused, because HasBranding and BrandStub take it to mean that no
        // icon was given.
        if (branding->iconPath.empty()) {
            Fail("--icon needs the path of an icon (.ico) file");
        }
    } else if (option == "--file-version") {
        branding->fileVersion = TakeVersionNumber(option, value);
        branding->fileVersionGiven = true;
    } else if (option == "--product-version") {
        branding->productVersion = TakeVersionNumber(option, value);
        branding->productVersionGiven = true;
    } else if (option == "--version-string") {
        TakeVersionString(value, branding);
    } else if (option == "--execution-level") {
        branding->executionLevel = value;
        if (!IsExecutionLevel(branding->executionLevel)) {
            Fail("--execution-level needs asInvoker, highestAvailable or requireAdministrator, "
                 "not " +
                 Quote(branding->executionLevel));
        }
    } else if (option == "--title") {
        branding->title = TakeLineText(option, value);
        if (branding->title.empty()) {
            Fail("--title needs a text: the main dialog and the message boxes show it as caption");
        }
        branding->titleGiven = true;
    } else if (option == "--notice") {
        // Unlike a title, a notice may be empty, which clears the dialog's line. Hence the flag,
        // and not the text, says whether the option was given.
        branding->notice = TakeLineText(option, value);
        branding->noticeGiven = true;
    } else if (option == "--installer-exit-code") {
        branding->installerExitCode = true;
    } else {
        // Nothing in branding has been changed at this point, so the caller can try the name
        // elsewhere.
        return false;
    }
    return true;
}

// Options whose empty value is refused or unused are recognised by their contents, the others by
// their flags: a notice given as empty text still counts as branding.
bool HasBranding(const BrandingOptions& branding) {
    return !branding.iconPath.empty() || branding.fileVersionGiven ||
           branding.productVersionGiven || !branding.versionStrings.empty() ||
           !branding.executionLevel.empty() || branding.titleGiven || branding.noticeGiven ||
           branding.installerExitCode;
}

BrandedStub BrandStub(const BrandingOptions& branding, const std::string& stubPath,
                      uint32_t codePage) {
    std::string what = "the stub " + Quote(stubPath);
    PeFile stub = ParsePeFile(ReadStub(stubPath), what);
    // All changes are made in this tree. The parsed stub stays as it was read and serves as the
    // base of both rebuilds.
    ResourceTree tree = ReadResourceTree(stub, what);
    if (!branding.iconPath.empty()) {
        ReplaceIcon(&tree, ReadIconFile(branding.iconPath));
    }
    // A notice counts here as well, because it may supply the LegalCopyright text.
    if (branding.fileVersionGiven || branding.productVersionGiven ||
        !branding.versionStrings.empty() || branding.noticeGiven) {
        ReplaceVersion(&tree, branding, codePage);
    }
    // Declared outside the conditions because caption points to the title until the last rebuild.
    std::string title;
    std::string notice;
    if (branding.titleGiven) {
        title = ConvertLineText("--title", branding.title, codePage);
    }
    if (branding.noticeGiven) {
        notice = ConvertLineText("--notice", branding.notice, codePage);
    }
    // Null leaves string 3 as the stub has it, so a notice given alone does not change the message
    // boxes' caption.
    const std::string* caption = branding.titleGiven ? &title : nullptr;
    if (branding.titleGiven || branding.noticeGiven) {
        ReplaceMainDialogTexts(&tree, caption, branding.noticeGiven ? &notice : nullptr, branding,
                               what);
    }
    if (branding.installerExitCode) {
        AddInstallerExitCodeMark(&tree);
    }
    ReplaceManifest(&tree, branding.executionLevel.empty() ? DEFAULT_EXECUTION_LEVEL
                                                           : branding.executionLevel);
    // String 1 always has five digits, so the stub's size does not depend on its value.
    size_t size = RebuildStub(stub, tree, 0, caption, what).size();
    // Must come before the second pass, since a size of six digits would lengthen string 1 and no
    // longer be true.
    if (size > MAX_STUB_SIZE) {
        struct stat icon;
        // The icon's size is looked up only to show what may have made the stub too large. If the
        // lookup fails, the message goes without it and the run still ends with the size error.
        std::string cause =
            !branding.iconPath.empty() && stat(branding.iconPath.c_str(), &icon) == 0
                ? ", the icon " + Quote(branding.iconPath) + " " + std::to_string(icon.st_size)
                : "";
        Fail("the branded stub would be " + std::to_string(size) + " bytes long (the stub is " +
             std::to_string(stub.bytes.size()) + cause +
             "); a stub holds its size in five digits, so at most 99999");
    }
    BrandedStub branded;
    branded.bytes = RebuildStub(stub, tree, size, caption, what);
    branded.checksumOffset = ChecksumOffset(stub);
    // Verifies what the two passes rely on. If the lengths differed, string 1 would give a wrong
    // size, and the stub would look for the archive at the wrong offset.
    if (branded.bytes.size() != size) {
        Fail(what + " changed its size when string 1 was stamped");
    }
    return branded;
}
