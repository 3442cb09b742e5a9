// The two texts the stub reads before anything else: the tail of its own command line and
// the archive offset that string resource 1 carries.
#pragma once

#include <stdint.h>

// A blank is any byte from 0x01 to 0x20.
int IsBlank(unsigned char c);
// The command tail behind the program name (quoted or bare) and the blanks after it.
const char* FindCommandTail(const char* commandLine);
// One more character of the offset text folded in: the value times ten plus the character's
// distance from '0', without a digit check.
uint32_t FoldOffsetCharacter(uint32_t value, uint32_t character);
// The decimal text of string resource 1 folded into a number, character by character.
uint32_t ParseArchiveOffset(const char* text);

// String resource 1 is read through a buffer of this size, so at most five digits count.
const uint32_t OFFSET_TEXT_BUFFER_SIZE = 6;
