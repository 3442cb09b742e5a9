// drovex-pack list: the header and one line per member, or all of it as JSON for scripts.
// Times are shown as stored, in the local time of the zone the archive was packed in.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/header_parser.h"
#include "base/code_page.h"
#include "write/info_text.h"
#include "pack_commands.h"
#include "base/pack_failure.h"
#include "read/packed_archive.h"
#include "read/reading_options.h"
#include "read/signature_check.h"
#include "read/stub_marks.h"

namespace {

const char NONE[] = "-";
const size_t HEX_ESCAPE_SIZE = 8;
const char COMPRESSED_INFO_MARK[] = " (compressed: the stub shows its LZ stream)";

struct FlagLetter {
    uint32_t flag;
    char letter;
    const char* jsonName;
};

const FlagLetter FLAG_LETTERS[] = {
    {ENTRY_READONLY, 'R', "readOnly"},   {ENTRY_HIDDEN, 'H', "hidden"},
    {ENTRY_SYSTEM, 'S', "system"},       {ENTRY_ARCHIVE, 'A', "archive"},
    {ENTRY_DIRECTORY, 'D', "directory"}, {ENTRY_COMPRESSED, 'C', "compressed"}};

std::string ShowText(const PackedArchive& archive, const HeaderText& text) {
    return text.text == nullptr ? std::string() : ShowInUtf8(text.text, archive.codePage);
}

std::string OrNone(const std::string& text) {
    return text.empty() ? NONE : text;
}

// The member an index names; empty when it names none.
std::string IndexedName(const PackedArchive& archive, int32_t index) {
    if (index < 0 || index >= archive.reader->header->entryCount) {
        return std::string();
    }
    return ShowMemberName(archive, archive.reader->catalogue[index]);
}

// The text listing is read on a terminal: names and texts come from the archive, so their
// control bytes are escaped as in messages.
std::string PrintableText(const PackedArchive& archive, const HeaderText& text) {
    return EscapeControlBytes(ShowText(archive, text));
}

std::string PrintableIndexedName(const PackedArchive& archive, int32_t index) {
    return EscapeControlBytes(OrNone(IndexedName(archive, index)));
}

std::string ShowFlags(uint32_t flags) {
    std::string shown;
    for (const FlagLetter& letter : FLAG_LETTERS) {
        shown += (flags & letter.flag) ? letter.letter : '-';
    }
    return shown;
}

void PrintText(const PackedArchive& archive) {
    const ArchiveHeader* header = archive.reader->header;
    std::printf("product: %s\n", PrintableText(archive, header->productLine).c_str());
    std::printf("version: %s\n", PrintableText(archive, header->versionLine).c_str());
    std::printf("installer: %s\n", PrintableIndexedName(archive, header->installerIndex).c_str());
    std::printf("parameters: %s\n", PrintableText(archive, header->parameters).c_str());
    std::vector<uint32_t> compressed = FindCompressedInformationSlots(archive);
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        if (header->infoIndex[slot] != NO_INDEX) {
            bool shownCompressed =
                std::find(compressed.begin(), compressed.end(), slot) != compressed.end();
            std::printf("info %u: %s%s\n", slot,
                        PrintableIndexedName(archive, header->infoIndex[slot]).c_str(),
                        shownCompressed ? COMPRESSED_INFO_MARK : "");
        }
    }
    std::printf("language: %u\n", header->language);
    std::printf("password: %s\n", header->password[0] != 0 ? "yes" : "no");
    std::printf("signature: %s\n", DescribeSignature(archive, ReadSignature(archive)).c_str());
    std::printf("members: %d\n", header->entryCount);
    for (int32_t i = 0; i < header->entryCount; ++i) {
        const CatalogEntry& entry = archive.reader->catalogue[i];
        std::printf("%12llu %s %s %s\n", (unsigned long long)MemberFileSize(&entry),
                    FormatFileTime(entry.timeStamp).c_str(), ShowFlags(entry.flags).c_str(),
                    PrintableMemberName(archive, entry).c_str());
    }
}

// Control bytes as \u escapes, as JSON needs below the blank; DEL and the C1 controls too,
// so that the listing stays text when it is printed on a terminal.
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        size_t length = ControlLength(text, i);
        char c = text[i];
        if (length != 0) {
            // A C1 control's second byte in UTF-8 is its code point.
            char escape[HEX_ESCAPE_SIZE];
            std::snprintf(escape, sizeof escape, "\\u%04x", (unsigned char)text[i + length - 1]);
            json += escape;
            i += length;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
        }
        json += c;
        ++i;
    }
    return json + "\"";
}

std::string JsonName(const std::string& name) {
    return name.empty() ? "null" : JsonString(name);
}

const char* JsonBool(bool value) {
    return value ? "true" : "false";
}

void PrintJsonMember(const PackedArchive& archive, const CatalogEntry& entry, bool last) {
    std::printf("    {\"name\": %s, \"size\": %llu, \"storedSize\": %llu, \"time\": %s, "
                "\"timeStamp\": %llu, \"flags\": %u",
                JsonString(ShowMemberName(archive, entry)).c_str(),
                (unsigned long long)MemberFileSize(&entry),
                (unsigned long long)MemberDataSize(&entry),
                JsonString(FormatFileTime(entry.timeStamp)).c_str(),
                (unsigned long long)entry.timeStamp, entry.flags);
    for (const FlagLetter& letter : FLAG_LETTERS) {
        std::printf(", \"%s\": %s", letter.jsonName, JsonBool(entry.flags & letter.flag));
    }
    std::printf("}%s\n", last ? "" : ",");
}

void PrintJson(const PackedArchive& archive) {
    const ArchiveHeader* header = archive.reader->header;
    std::printf("{\n  \"product\": %s,\n",
                JsonString(ShowText(archive, header->productLine)).c_str());
    std::printf("  \"version\": %s,\n", JsonString(ShowText(archive, header->versionLine)).c_str());
    std::printf("  \"parameters\": %s,\n",
                JsonString(ShowText(archive, header->parameters)).c_str());
    std::printf("  \"installer\": %s,\n",
                JsonName(IndexedName(archive, header->installerIndex)).c_str());
    std::printf("  \"installerIndex\": %d,\n  \"info\": [", header->installerIndex);
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        std::printf("%s%s", slot == 0 ? "" : ", ",
                    JsonName(IndexedName(archive, header->infoIndex[slot])).c_str());
    }
    std::printf("],\n  \"language\": %u,\n  \"password\": %s,\n  \"signature\": %s,\n",
                header->language, JsonBool(header->password[0] != 0),
                DescribeSignatureJson(archive, ReadSignature(archive)).c_str());
    // What the stub shows and does beyond the archive: its main dialog's caption and notice,
    // and whether an install run ends with the installer's exit code.
    StubMarks marks = ReadStubMarks(archive);
    std::printf("  \"title\": %s,\n  \"notice\": %s,\n  \"installerExitCode\": %s,\n",
                marks.textsKnown ? JsonString(marks.title).c_str() : "null",
                marks.textsKnown ? JsonString(marks.notice).c_str() : "null",
                JsonBool(marks.installerExitCode));
    std::printf("  \"members\": [\n");
    for (int32_t i = 0; i < header->entryCount; ++i) {
        PrintJsonMember(archive, archive.reader->catalogue[i], i + 1 == header->entryCount);
    }
    std::printf("  ]\n}\n");
}

} // namespace

int RunList(int argc, char** argv, int first) {
    ReadingOptions options = ParseReadingOptions(VERB_LIST, argc, argv, first);
    if (options.showHelp) {
        std::fputs(DescribeUsage(), stdout);
        return 0;
    }
    PackedArchive archive;
    OpenPackedArchive(options.archivePath, options.codePage, STAMPS_AS_STORED, &archive);
    if (!archive.whole) {
        Fail(Quote(options.archivePath) + " is broken: " + DescribeWalkFailure(archive));
    }
    if (options.json) {
        PrintJson(archive);
    } else {
        PrintText(archive);
    }
    return 0;
}
