// The absolute 64-bit seek that every reader of the open archive file makes before it reads.
#pragma once

#include <windows.h>
#include <stdint.h>

// 1 when the file now stands at the position. The platform's current error code after the
// seek goes to *error, whether or not the seek failed.
int SeekArchive(HANDLE file, uint64_t position, DWORD* error);
// The same seek, leaving the platform's current code in ErrorState's errorCode.
int SeekArchiveAndRecord(HANDLE file, uint64_t position);
