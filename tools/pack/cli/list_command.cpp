// drovex-pack list: the header and one line per member, or all of it as JSON for scripts
// (schema 1, every field described in the manual). Times are shown as stored, in the local
// time of the zone the archive was packed in; the JSON also gives the moment in UTC when a
// zone is known (--timezone, or TZ).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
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
const size_t ISO_TIME_SIZE = 32;
const unsigned char FIRST_PRINTABLE_BYTE = 0x20;
const int JSON_SCHEMA = 1;
const int JSON_INDENT = 2;
const int64_t TICKS_PER_SECOND = 10000000;
// FILETIME ticks from 1601-01-01 to 1970-01-01.
const int64_t UNIX_EPOCH_TICKS = 116444736000000000LL;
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

// A FILETIME as ISO 8601 calendar time without a zone, "YYYY-MM-DDTHH:MM:SS"; false for a
// time the calendar cannot show.
bool FormatIsoTime(uint64_t fileTime, std::string* text) {
    time_t seconds = (time_t)FileTimeToTimespec(fileTime).tv_sec;
    struct tm calendar;
    char shown[ISO_TIME_SIZE] = {0};
    if (gmtime_r(&seconds, &calendar) == nullptr ||
        std::strftime(shown, sizeof shown, "%Y-%m-%dT%H:%M:%S", &calendar) == 0) {
        return false;
    }
    *text = shown;
    return true;
}

// The stored local time read in the zone of TZ, with the offset it had at that time, as the
// builder stored it: the moment in Unix seconds; false when the zone cannot place it.
bool StoredTimeInZone(uint64_t fileTime, int64_t* unixSeconds) {
    time_t local = (time_t)FileTimeToTimespec(fileTime).tv_sec;
    struct tm calendar;
    if (gmtime_r(&local, &calendar) == nullptr) {
        return false;
    }
    calendar.tm_isdst = -1;
    errno = 0;
    time_t moment = mktime(&calendar);
    if (moment == (time_t)-1 && errno != 0) {
        return false;
    }
    *unixSeconds = (int64_t)moment;
    return true;
}

nlohmann::ordered_json NameOrNull(const std::string& name) {
    return name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name);
}

nlohmann::ordered_json DescribeMemberJson(const PackedArchive& archive, const CatalogEntry& entry,
                                          bool zoneKnown) {
    std::string name = ShowMemberName(archive, entry);
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    nlohmann::ordered_json member = {{"name", name},
                                     {"path", path},
                                     {"size", MemberFileSize(&entry)},
                                     {"storedSize", MemberDataSize(&entry)},
                                     {"time", nullptr},
                                     {"utcTime", nullptr},
                                     {"unixTime", nullptr},
                                     {"fileTime", entry.timeStamp},
                                     {"timeStamp", entry.timeStamp},
                                     {"flags", entry.flags}};
    std::string shown;
    if (FormatIsoTime(entry.timeStamp, &shown)) {
        member["time"] = shown;
    }
    int64_t moment = 0;
    if (zoneKnown && StoredTimeInZone(entry.timeStamp, &moment)) {
        uint64_t universal = (uint64_t)(moment * TICKS_PER_SECOND + UNIX_EPOCH_TICKS);
        if (FormatIsoTime(universal, &shown)) {
            member["utcTime"] = shown + "Z";
            member["unixTime"] = moment;
        }
    }
    for (const FlagLetter& letter : FLAG_LETTERS) {
        member[letter.jsonName] = (entry.flags & letter.flag) != 0;
    }
    return member;
}

// DEL and the C1 controls are valid in JSON strings, but would reach a terminal that shows
// the listing; they can only stand inside strings, so they are escaped in the text (the
// library escapes the controls below the blank itself).
std::string EscapeTerminalControls(const std::string& json) {
    std::string escaped;
    for (size_t i = 0; i < json.size();) {
        // The bytes below the blank that remain are the layout's own line ends.
        size_t length = (unsigned char)json[i] < FIRST_PRINTABLE_BYTE ? 0 : ControlLength(json, i);
        if (length == 0) {
            escaped += json[i++];
            continue;
        }
        // A C1 control's second byte in UTF-8 is its code point.
        char escape[HEX_ESCAPE_SIZE];
        std::snprintf(escape, sizeof escape, "\\u%04x", (unsigned char)json[i + length - 1]);
        escaped += escape;
        i += length;
    }
    return escaped;
}

void PrintJson(const PackedArchive& archive, const std::string& zone) {
    const ArchiveHeader* header = archive.reader->header;
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    uint64_t totalSize = 0;
    uint64_t storedSize = 0;
    for (int32_t i = 0; i < header->entryCount; ++i) {
        const CatalogEntry& entry = archive.reader->catalogue[i];
        members.push_back(DescribeMemberJson(archive, entry, !zone.empty()));
        totalSize += MemberFileSize(&entry);
        storedSize += MemberDataSize(&entry);
    }
    nlohmann::ordered_json info = {
        {"default", NameOrNull(IndexedName(archive, header->infoIndex[INFO_SLOT_DEFAULT]))},
        {"japanese", NameOrNull(IndexedName(archive, header->infoIndex[INFO_SLOT_JAPANESE]))}};
    StubMarks marks = ReadStubMarks(archive);
    nlohmann::ordered_json listing = {
        {"schema", JSON_SCHEMA},
        {"codePage", archive.codePage},
        {"fileSize", archive.size},
        {"archiveOffset", archive.archiveStart},
        {"stubSize", archive.archiveStart},
        {"timeZone", zone.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(zone)},
        {"product", ShowText(archive, header->productLine)},
        {"version", ShowText(archive, header->versionLine)},
        {"parameters", ShowText(archive, header->parameters)},
        {"installer", NameOrNull(IndexedName(archive, header->installerIndex))},
        {"installerIndex", header->installerIndex},
        {"info", info},
        {"language", header->language},
        {"password", header->password[0] != 0},
        {"signature",
         nlohmann::ordered_json::parse(DescribeSignatureJson(archive, ReadSignature(archive)))},
        // What the stub shows and does beyond the archive: its main dialog's caption and
        // notice, and whether an install run ends with the installer's exit code.
        {"title",
         marks.textsKnown ? nlohmann::ordered_json(marks.title) : nlohmann::ordered_json(nullptr)},
        {"notice",
         marks.textsKnown ? nlohmann::ordered_json(marks.notice) : nlohmann::ordered_json(nullptr)},
        {"installerExitCode", marks.installerExitCode},
        {"memberCount", header->entryCount},
        {"totalSize", totalSize},
        {"totalStoredSize", storedSize},
        {"members", members}};
    nlohmann::ordered_json otherInfo = nlohmann::ordered_json::object();
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        if (slot != INFO_SLOT_DEFAULT && slot != INFO_SLOT_JAPANESE &&
            header->infoIndex[slot] != NO_INDEX) {
            otherInfo[std::to_string(slot)] =
                NameOrNull(IndexedName(archive, header->infoIndex[slot]));
        }
    }
    if (!otherInfo.empty()) {
        listing["otherInfo"] = otherInfo;
    }
    std::string text =
        listing.dump(JSON_INDENT, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::printf("%s\n", EscapeTerminalControls(text).c_str());
}

} // namespace

int RunList(int argc, char** argv, int first) {
    ReadingOptions options = ParseReadingOptions(VERB_LIST, argc, argv, first);
    if (options.showHelp) {
        std::fputs(DescribeReadingUsage(VERB_LIST).c_str(), stdout);
        return 0;
    }
    // The stored local times are placed in --timezone, or in this run's TZ; without either,
    // the listing names no moment.
    if (!options.timeZone.empty()) {
        setenv("TZ", options.timeZone.c_str(), 1);
    }
    const char* variable = std::getenv("TZ");
    std::string zone = variable != nullptr ? variable : "";
    tzset();
    PackedArchive archive;
    OpenPackedArchive(options.archivePath, options.codePage, STAMPS_AS_STORED, &archive);
    if (!archive.whole) {
        Fail(Quote(options.archivePath) + " is broken: " + DescribeWalkFailure(archive));
    }
    if (options.json) {
        PrintJson(archive, zone);
    } else {
        PrintText(archive);
    }
    return 0;
}
