// The absolute 64-bit seek into the open archive file.
#include "archive_seek.h"

#include "../run/error_state.h"

// Moves the file by splitting the 64-bit position into two halves, and hands back the platform's
// error code.
int SeekArchive(HANDLE file, uint64_t position, DWORD* error) {
    LONG high = (LONG)(position >> 32);
    DWORD low = SetFilePointer(file, (LONG)(uint32_t)position, &high, FILE_BEGIN);
    *error = GetLastError();
    // 0xFFFFFFFF is also a valid low half, so the error code decides.
    return !(low == INVALID_SET_FILE_POINTER && *error != NO_ERROR);
}

int SeekArchiveAndRecord(HANDLE file, uint64_t position) {
    DWORD error;
    int sought = SeekArchive(file, position, &error);
    errorState.errorCode = (int32_t)error;
    return sought;
}
