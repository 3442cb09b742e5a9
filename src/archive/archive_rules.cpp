// The installer choice and the range of time stamps that can be set.
#include "archive_rules.h"

// The platform's file times are signed 64-bit counts; all ones stands for "no change".
const uint64_t FIRST_UNSETTABLE_TIME_STAMP = 0x8000000000000000ull;
const uint64_t UNCHANGED_TIME_STAMP = 0xFFFFFFFFFFFFFFFFull;

int NamesInstaller(const ArchiveReader* reader) {
    const ArchiveHeader* header = reader->header;
    int32_t index = header->installerIndex;
    if (index < 0 || index >= header->entryCount) {
        return 0;
    }
    // A folder cannot be started; the shell would open it in a window of its own.
    return (reader->catalogue[index].flags & ENTRY_DIRECTORY) == 0;
}

int IsSettableTimeStamp(uint64_t timeStamp) {
    return timeStamp < FIRST_UNSETTABLE_TIME_STAMP || timeStamp == UNCHANGED_TIME_STAMP;
}
