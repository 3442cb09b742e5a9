// Laying out the archive header from the options and the member list.
#include "header_writer.h"

#include <cstring>
#include <string>

#include "archive/archive_layout.h"
#include "archive/header_parser.h"
#include "archive/little_endian.h"
#include "archive/password.h"
#include "archive/sum64.h"
#include "base/pack_failure.h"

namespace {

// The builder gives the header body's first word no meaning and writes it as 0.
const uint32_t LEAD_WORD = 0;

// An option that was not given has an empty name and yields NO_INDEX. A name that is given never
// does: FindFileMember fails for one that is absent or a directory instead of returning.
int32_t ResolveOptionalMember(const std::vector<PackMember>& members, const std::string& name,
                              const std::string& option) {
    if (name.empty()) {
        return NO_INDEX;
    }
    return FindFileMember(members, name, option);
}

// Writes the text's length word and bytes at the position; returns the position behind them.
size_t PutText(std::vector<unsigned char>* body, size_t position, const std::string& text) {
    // Nothing here checks for room: the body must already be sized by HeaderSize from these same
    // texts. An empty text still takes up its length word.
    WriteUint16(body->data() + position, (uint16_t)text.size());
    position += HEADER_TEXT_LENGTH_SIZE;
    std::memcpy(body->data() + position, text.data(), text.size());
    return position + text.size();
}

// Of the parts sized by the options, only the three texts vary in length, so the message gives
// their sizes; the password counts merely as present or absent. A header of exactly
// ARCHIVE_READ_SIZE bytes passes.
void CheckHeaderSize(uint32_t headerSize, const PackOptions& options) {
    if (headerSize > ARCHIVE_READ_SIZE) {
        Fail("the header would take " + std::to_string(headerSize) +
             " bytes; it must fit in 32768 (product line " +
             std::to_string(options.productLine.size()) + ", version line " +
             std::to_string(options.versionLine.size()) + ", parameters " +
             std::to_string(options.parameters.size()) + " bytes)");
    }
}

// An empty password takes the type byte alone, in step with the 0 that BuildHeader then hands to
// HeaderSize; the scrambled bytes otherwise start right behind the type.
void PutPassword(std::vector<unsigned char>* body, size_t position, const std::string& password) {
    if (password.empty()) {
        (*body)[position] = PASSWORD_TYPE_NONE;
        return;
    }
    (*body)[position] = PASSWORD_TYPE_SCRAMBLED;
    ScramblePassword(password.c_str(), body->data() + position + 1);
}

} // namespace

std::vector<unsigned char> BuildHeader(const PackOptions& options,
                                       const std::vector<PackMember>& members) {
    // Slots that no option fills must hold NO_INDEX, since 0 is a valid index and would name the
    // first member.
    int32_t infoIndex[INFO_SLOT_COUNT];
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        infoIndex[slot] = NO_INDEX;
    }
    // The indices are positions in this list, so reordering the members after this call would
    // leave the header pointing at the wrong ones.
    infoIndex[INFO_SLOT_DEFAULT] = ResolveOptionalMember(members, options.infoMember, "--info");
    infoIndex[INFO_SLOT_JAPANESE] =
        ResolveOptionalMember(members, options.infoJapaneseMember, "--info-ja");
    int32_t installerIndex = ResolveOptionalMember(members, options.installerMember, "--installer");

    // A command-line argument is far below 4 GiB, so the sum cannot wrap; once the header
    // fits in 32 KiB, every text also fits its 16-bit length word.
    uint32_t headerSize =
        HeaderSize((uint32_t)options.parameters.size(), (uint32_t)options.productLine.size(),
                   (uint32_t)options.versionLine.size(), options.password.empty() ? 0 : 1);
    // This has to come before the buffers are filled, because PutText narrows each length to 16
    // bits without a test of its own.
    CheckHeaderSize(headerSize, options);

    uint32_t bodyLength = headerSize - PREAMBLE_SIZE;
    std::vector<unsigned char> header(headerSize, 0);
    std::vector<unsigned char> body(bodyLength, 0);
    WriteUint32(body.data() + HEADER_BODY_LEAD_WORD, LEAD_WORD);
    WriteUint32(body.data() + HEADER_BODY_ENTRY_COUNT, (uint32_t)members.size());
    for (uint32_t slot = 0; slot < INFO_SLOT_COUNT; ++slot) {
        // The cast keeps the bits, so NO_INDEX reads back unchanged as a signed index. Each slot
        // takes four bytes: slot 1 lies 4 bytes behind slot 0.
        WriteUint32(body.data() + HEADER_BODY_INFO_INDEX + 4 * slot, (uint32_t)infoIndex[slot]);
    }
    WriteUint16(body.data() + HEADER_BODY_LANGUAGE, options.language);
    WriteUint32(body.data() + HEADER_BODY_INSTALLER_INDEX, (uint32_t)installerIndex);
    // The texts and the password have no stored offsets; each begins where the one before it
    // ended, so this order is part of the format.
    size_t position = HEADER_BODY_TEXTS;
    position = PutText(&body, position, options.parameters);
    position = PutText(&body, position, options.productLine);
    position = PutText(&body, position, options.versionLine);
    PutPassword(&body, position, options.password);

    std::memcpy(header.data(), ARCHIVE_MAGIC, ARCHIVE_MAGIC_SIZE);
    WriteUint32(header.data() + HEADER_OFFSET_BODY_LENGTH, bodyLength);
    // The checksum covers the body alone and is taken once its last byte, the password's, is in
    // place; a later change to the body would make it wrong.
    WriteUint64(header.data() + HEADER_OFFSET_CHECKSUM, Sum64(body.data(), bodyLength));
    std::memcpy(header.data() + PREAMBLE_SIZE, body.data(), bodyLength);
    return header;
}
