// What a loaded archive asks of the platform beyond its names: which member is the installer,
// and which time stamps the platform can set on a written file. The stub's run and the
// builder's verify call these same rules.
#pragma once

#include <stdint.h>

#include "archive_records.h"

// 1 when the header's installer index names a file member of the catalogue. Any other index
// (-1, another negative one, one at or past entryCount, one naming a folder) is no installer.
int NamesInstaller(const ArchiveReader* reader);
// 1 when the platform's SetFileTime takes the UTC time stamp: one below 2^63, or all ones,
// which it reads as "leave this time as it is". The platform refuses every other value.
int IsSettableTimeStamp(uint64_t timeStamp);
