// A packed file opened for list, verify and extract: the archive found where the stub finds
// it and walked by the stub's own catalogue walk over a file source on this machine, so these
// tools and the stub cannot disagree about what is valid.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "archive/archive_records.h"
#include "archive/catalogue_walk.h"
#include "archive/member_name.h"
#include "base/file_handle.h"

struct PackedArchive {
    std::string path;
    FileHandle file;
    uint64_t size = 0;
    uint64_t archiveStart = 0;
    uint32_t codePage = 0;
    ArchiveReader* reader = nullptr;
    // What the walk found: whole, or where and why it stopped.
    bool whole = false;
    WalkReport report = {};
    int32_t errorCode = 0;

    PackedArchive() = default;
    PackedArchive(const PackedArchive&) = delete;
    PackedArchive& operator=(const PackedArchive&) = delete;
    ~PackedArchive();
};

// How the walk treats the stored time stamps: as the stub, turning local time into UTC under
// TZ, or kept as the local times they are (for showing them).
enum StampHandling { STAMPS_TO_UTC, STAMPS_AS_STORED };

// Opens the packed file and walks its archive, names checked in the code page. The path "-"
// reads standard input, which, like a pipe or a device named by its path, is copied into a
// temporary file first, as the walk seeks. Throws a
// PackFailure when the file cannot be read or is no packed file; a broken archive is not a
// failure here: whole is false and the report tells where the walk stopped.
void OpenPackedArchive(const std::string& path, uint32_t codePage, StampHandling stamps,
                       PackedArchive* archive);
// One line on why the walk stopped: the record (number, position and name where it has
// one) and the cause.
std::string DescribeWalkFailure(const PackedArchive& archive);
// Why the stub refuses a name, as the end of a message about it.
std::string DescribeNameFault(MemberNameFault fault);
// The member's name as this machine shows it, in UTF-8.
std::string ShowMemberName(const PackedArchive& archive, const CatalogEntry& entry);
// The same for a line of its own on a terminal: control bytes escaped as in messages, so
// that a carriage return or an escape sequence in an archive cannot rewrite the screen.
std::string PrintableMemberName(const PackedArchive& archive, const CatalogEntry& entry);
// A stored local time stamp turned into UTC as the walk turns it for the stub; false when
// it cannot be.
bool StoredTimeToUniversal(uint64_t* timeStamp);
// A FILETIME value as calendar time, "YYYY-MM-DD HH:MM:SS", the zone not converted.
std::string FormatFileTime(uint64_t fileTime);
// A local FILETIME as Unix time, converted as the stub's LocalFileTimeToFileTime converts it:
// with the offset from UTC that TZ has now, not the one it had at that time.
bool LocalFileTimeToUnix(uint64_t fileTime, struct timespec* unixTime);
// A FILETIME value as seconds and nanoseconds since 1970, without any zone.
struct timespec FileTimeToTimespec(uint64_t fileTime);
