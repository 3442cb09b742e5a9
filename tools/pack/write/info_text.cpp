// Converting the information texts into what the stub's text area shows, and finding the
// archives whose information texts it would show as LZ streams.
#include "info_text.h"

#include <cstring>

#include "archive/archive_layout.h"
#include "archive/information_text.h"
#include "base/code_page.h"
#include "base/file_handle.h"
#include "base/pack_failure.h"
#include "size_words.h"
#include "lz/szdd_encoder.h"

namespace {

// Stands in for an empty encoding. ConvertInformationText still tells the two cases apart when
// decoding fails, to suggest --info-encoding only to someone who did not use it.
const char DEFAULT_INFO_ENCODING[] = "UTF-8";
const char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
const size_t READ_CHUNK_SIZE = 64 * 1024;
// The information texts the stub may show, with the options that name them.
const uint32_t SHOWN_SLOTS[] = {INFO_SLOT_DEFAULT, INFO_SLOT_JAPANESE};

void DropByteOrderMark(std::string* utf8) {
    // The array's size counts its closing NUL, so 4 - 1 = 3 bytes are compared. A text shorter
    // than the mark compares unequal and stays as it is.
    if (utf8->compare(0, sizeof UTF8_BYTE_ORDER_MARK - 1, UTF8_BYTE_ORDER_MARK) == 0) {
        utf8->erase(0, sizeof UTF8_BYTE_ORDER_MARK - 1);
    }
}

// The stub's multi-line text area breaks lines only at CR LF; a bare LF shows as a mark.
std::string EndLinesWithCrLf(const std::string& text) {
    std::string ended;
    // The extra sixteenth is only a first estimate for the added CRs; the string grows by itself
    // when a text has more line ends.
    ended.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // The look back is at the input, not at the result: "a\nb\r\n" (5 bytes) becomes
        // "a\r\nb\r\n" (6 bytes), and of two LFs in a row each gets its own CR. A CR without an LF
        // is left alone.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            ended += '\r';
        }
        ended += text[i];
    }
    return ended;
}

std::string ReadWholeFile(const PackMember& member) {
    FileHandle file = OpenForReading(member.sourcePath);
    std::string bytes;
    std::vector<char> chunk(READ_CHUNK_SIZE);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
        bytes.append(chunk.data(), got);
    }
    // A count of 0 ends the loop at the end of the file and on a read error alike, so only this
    // test tells them apart.
    if (std::ferror(file.get())) {
        FailWithSystemError("cannot read " + Quote(member.sourcePath));
    }
    // The size must still be the one found by the walk, so this can run only before
    // PrepareInformationText replaces it with the converted length.
    if (bytes.size() != member.size) {
        Fail(Quote(member.sourcePath) + " changed its size since the inputs were walked");
    }
    return bytes;
}

// The length is tested first, so a file shorter than a whole SZDD header is never taken for a
// stream, even if it starts with the magic.
bool StartsAsLzStream(const std::string& bytes) {
    return bytes.size() >= SZDD_HEADER_SIZE &&
           std::memcmp(bytes.data(), SZDD_MAGIC, sizeof SZDD_MAGIC) == 0;
}

// The walk checked the size of the file, but conversion can make the text longer, for instance by
// a CR for each bare LF, so the limits are tested again.
void CheckTextFitsRecord(const PackMember& member, const std::string& what) {
    if (member.size > MAX_STORED_SIZE ||
        !IsRecordBodyLoadable(member.storedName.size(), member.size)) {
        Fail(what + " is too large for an archive member once converted (" +
             std::to_string(member.size) + " bytes)");
    }
}

void PrepareInformationText(const PackOptions& options, const std::string& option,
                            PackMember* member) {
    std::string what = option + " " + Quote(member->displayName);
    std::string bytes = ReadWholeFile(*member);
    // This looks at the file's own bytes, before conversion could alter the magic. Without
    // --precompressed the file is treated as text whatever it starts with.
    if (options.precompressed && StartsAsLzStream(bytes)) {
        Fail(what + " is an LZ-compressed file, which --precompressed would store as it is: " +
             "the stub shows an information text's stored bytes, so give the text itself");
    }
    member->informationText =
        ConvertInformationText(bytes, options.infoEncoding, options.codePage, what);
    member->isInformationText = true;
    // From here on the member's size is the converted length, which the limit check and the note
    // about a cut text both rely on.
    member->size = member->informationText.size();
    CheckTextFitsRecord(*member, what);
    if (ShownInformationLength(member->size) < member->size) {
        ReportNote(what + " holds " + std::to_string(member->size) +
                   " bytes once converted; the stub shows only its first " +
                   std::to_string(INFORMATION_CUT_LENGTH));
    }
    if (options.compress && options.verbose) {
        ReportNote(what + " is stored uncompressed: the stub shows an information text's " +
                   "stored bytes as they stand");
    }
}

} // namespace

std::string ConvertInformationText(const std::string& bytes, const std::string& encoding,
                                   uint32_t codePage, const std::string& what) {
    if (encoding == RAW_INFO_ENCODING) {
        return bytes;
    }
    std::string utf8;
    size_t failedAt = 0;
    if (!DecodeToUtf8(bytes, encoding.empty() ? DEFAULT_INFO_ENCODING : encoding, &utf8,
                      &failedAt)) {
        if (encoding.empty()) {
            Fail(what + " is not valid UTF-8 (byte " + std::to_string(failedAt) +
                 "); name its encoding with --info-encoding, or keep its bytes as they are " +
                 "with --info-encoding raw");
        }
        Fail(what + " is not valid " + encoding + " (byte " + std::to_string(failedAt) + ")");
    }
    // Dropping the mark after decoding lets one UTF-8 comparison serve for the other encodings
    // too, where decoding leaves the mark in place.
    DropByteOrderMark(&utf8);
    // Line ends are completed while the text is UTF-8, where a CR or LF byte is never part of a
    // longer character.
    return ConvertToCodePage(EndLinesWithCrLf(utf8), codePage, what);
}

void PrepareInformationTexts(const PackOptions& options, std::vector<PackMember>* members) {
    // The two arrays run in parallel: a name and its option share an index.
    const std::string* names[] = {&options.infoMember, &options.infoJapaneseMember};
    const char* optionNames[] = {"--info", "--info-ja"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (names[i]->empty()) {
            continue;
        }
        PackMember& member = (*members)[FindFileMember(*members, *names[i], optionNames[i])];
        // Both options may name the same member. A second pass would fail: a 100-byte ASCII file
        // with 10 bare LFs has size 110 by then, and ReadWholeFile would report the file as
        // changed.
        if (!member.isInformationText) {
            PrepareInformationText(options, optionNames[i], &member);
        }
    }
}

std::vector<uint32_t> FindCompressedInformationSlots(const PackedArchive& archive) {
    const ArchiveHeader* header = archive.reader->header;
    std::vector<uint32_t> slots;
    for (uint32_t slot : SHOWN_SLOTS) {
        int32_t index = header->infoIndex[slot];
        // The index is read from an archive, so both bounds are tested before the catalogue is
        // touched; a slot with a negative index is passed over.
        if (index >= 0 && index < header->entryCount &&
            (archive.reader->catalogue[index].flags & ENTRY_COMPRESSED)) {
            slots.push_back(slot);
        }
    }
    return slots;
}
