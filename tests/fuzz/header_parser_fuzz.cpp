// Fuzz target: ParseHeader over the bytes of a first read, as they come and with the checksum
// resealed. A header it accepts must agree with the header size rule and hold
// zero-terminated copies of texts that lie in the input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive/archive_records.h"
#include "archive/header_parser.h"
#include "archive/little_endian.h"
#include "archive/sum64.h"

static void Require(bool condition) {
    if (!condition) {
        abort();
    }
}

static void CheckText(const HeaderText& text, size_t inputSize) {
    Require(text.text != nullptr);
    Require(text.length <= inputSize);
    Require(strlen(text.text) <= text.length);
    Require(text.text[text.length] == 0);
}

static void ParseAndCheck(const std::vector<unsigned char>& bytes) {
    size_t size = bytes.size();
    ArchiveHeader* header = CreateArchiveHeader();
    Require(header != nullptr);
    uint32_t headerSize = ParseHeader(header, bytes.data(), (uint32_t)size);
    if (headerSize != 0) {
        CheckText(header->parameters, size);
        CheckText(header->productLine, size);
        CheckText(header->versionLine, size);
        Require(strlen(header->password) <= PASSWORD_BLOCK_SIZE);
        Require(headerSize % RECORD_BODY_ALIGNMENT == 0);
        Require(headerSize == HeaderSize(header->parameters.length, header->productLine.length,
                                         header->versionLine.length, header->password[0] != 0));
        // A second parse into the same header replaces its texts and gives the same result.
        Require(ParseHeader(header, bytes.data(), (uint32_t)size) == headerSize);
    }
    FreeArchiveHeader(header);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stub never reads more than one buffer for the header.
    if (size > ARCHIVE_READ_SIZE) {
        return 0;
    }
    // An exactly sized copy, so any read past the input is caught.
    std::vector<unsigned char> bytes(data, data + size);
    ParseAndCheck(bytes);
    // Once more with the checksum made to fit, so that mutations reach the fields behind it.
    if (size >= PREAMBLE_SIZE) {
        uint32_t bodyLength = ReadUint32(&bytes[HEADER_OFFSET_BODY_LENGTH]);
        if (bodyLength <= size - PREAMBLE_SIZE) {
            WriteUint64(&bytes[HEADER_OFFSET_CHECKSUM], Sum64(&bytes[PREAMBLE_SIZE], bodyLength));
            ParseAndCheck(bytes);
        }
    }
    return 0;
}
