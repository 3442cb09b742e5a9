// Byte layout of the archive appended to the stub: sizes, field offsets, flag bits and
// the password scramble key. The stub and the archive builder both read these constants,
// so the two sides cannot drift apart.
#pragma once

#include <stdint.h>

// The archive starts with these four bytes.
const unsigned char ARCHIVE_MAGIC[4] = {'A', 'F', 'I', '3'};
const uint32_t ARCHIVE_MAGIC_SIZE = 4;

// Both the header and every member record begin with a 16-byte preamble: a length and a
// 64-bit checksum of the body behind it.
const uint32_t PREAMBLE_SIZE = 16;

// The loader reads through one buffer of this size; the whole header must lie within the
// first read, so within the first 32 KiB of the archive.
const uint32_t ARCHIVE_READ_SIZE = 32768;
const uint32_t MAX_HEADER_BODY_LENGTH = ARCHIVE_READ_SIZE - PREAMBLE_SIZE;

// Header preamble offsets, from the start of the archive.
const uint32_t HEADER_OFFSET_BODY_LENGTH = 4;
const uint32_t HEADER_OFFSET_CHECKSUM = 8;

// Header body offsets, from the first byte behind the preamble.
const uint32_t HEADER_BODY_LEAD_WORD = 0;
const uint32_t HEADER_BODY_ENTRY_COUNT = 4;
const uint32_t HEADER_BODY_INFO_INDEX = 8;
const uint32_t HEADER_BODY_LANGUAGE = 48;
const uint32_t HEADER_BODY_INSTALLER_INDEX = 52;
const uint32_t HEADER_BODY_TEXTS = 56;

// The fixed fields in front of the password type byte, counting the three text length words.
const uint32_t HEADER_FIXED_SIZE = 62;
const uint32_t HEADER_TEXT_COUNT = 3;
const uint32_t HEADER_TEXT_LENGTH_SIZE = 2;

const uint32_t INFO_SLOT_COUNT = 10;
const uint32_t INFO_SLOT_DEFAULT = 0;
const uint32_t INFO_SLOT_JAPANESE = 1;
const int32_t NO_INDEX = -1;

const unsigned char PASSWORD_TYPE_NONE = 0;
const unsigned char PASSWORD_TYPE_SCRAMBLED = 2;
const uint32_t PASSWORD_BLOCK_SIZE = 16;
const uint32_t PASSWORD_FIELD_SIZE = PASSWORD_BLOCK_SIZE + 1;

// The one-byte key of the password scramble. The password only gates extraction; the
// scramble keeps it from being read off the file at a glance and protects nothing.
const unsigned char PASSWORD_SCRAMBLE_KEY = 0xA5;

// Member record body offsets, from the first byte behind the record's preamble.
const uint32_t RECORD_BODY_TIME_STAMP = 0;
const uint32_t RECORD_BODY_PACKED_SIZE = 8;
const uint32_t RECORD_BODY_EXPANDED_SIZE = 12;
const uint32_t RECORD_BODY_FLAGS = 16;
const uint32_t RECORD_BODY_NAME_LENGTH = 20;
const uint32_t RECORD_BODY_NAME = 21;
const uint32_t RECORD_FIXED_SIZE = 21;
// Record bodies are whole 64-bit words, so the smallest record (no name, no data) takes the
// preamble and 24 bytes of body.
const uint32_t RECORD_BODY_ALIGNMENT = 8;
const uint32_t SMALLEST_RECORD_SIZE = 40;

// Paths live in buffers of the platform's path size; a member name holds at most 255 bytes.
const uint32_t PATH_BUFFER_SIZE = 260;
const uint32_t MAX_NAME_LENGTH = 255;

// Member flag bits.
const uint32_t ENTRY_READONLY = 0x01;
const uint32_t ENTRY_SYSTEM = 0x02;
const uint32_t ENTRY_HIDDEN = 0x04;
const uint32_t ENTRY_ARCHIVE = 0x08;
const uint32_t ENTRY_DIRECTORY = 0x10;
const uint32_t ENTRY_COMPRESSED = 0x100;

// The platform's file attribute values that the member flags map to.
const uint32_t ATTRIBUTE_READONLY = 0x1;
const uint32_t ATTRIBUTE_HIDDEN = 0x2;
const uint32_t ATTRIBUTE_SYSTEM = 0x4;
const uint32_t ATTRIBUTE_DIRECTORY = 0x10;
const uint32_t ATTRIBUTE_ARCHIVE = 0x20;
