// The two texts the stub reads before anything else: the tail of its own command line and
// the archive offset that string resource 1 carries.
#pragma once

#include <stdint.h>

// A blank is any byte from 0x01 to 0x20.
int IsBlank(unsigned char c);
// The command tail behind the program name (quoted or bare) and the blanks after it.
const char* FindCommandTail(const char* commandLine);
// The decimal text of string resource 1 folded into a number, without a digit check.
uint32_t ParseArchiveOffset(const char* text);

// String resource 1 is read through a buffer of this size, so at most five digits count.
const uint32_t OFFSET_TEXT_BUFFER_SIZE = 6;
