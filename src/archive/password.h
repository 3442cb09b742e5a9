// The archive password: the scramble the builder applies, the unscramble the stub applies,
// and the byte-for-byte comparison with a candidate.
#pragma once

#include "archive_records.h"

// Turns the 16-byte block of the header into the 17-byte password field (last byte 0).
void UnscramblePassword(const unsigned char* block, char* password);
// The builder's direction: a password of at most 16 bytes into the 16-byte block.
void ScramblePassword(const char* password, unsigned char* block);
// 1 when the candidate is the archive's password byte for byte, no longer and no shorter.
int CheckPassword(const ArchiveHeader* header, const char* candidate);
