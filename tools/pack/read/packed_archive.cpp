// The file source of the catalogue walk on this machine (stdio seeks and reads, errno as the
// walk's error code, the C library's local time under TZ), and opening a packed file with it.
#include "packed_archive.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

#include "archive/block_memory.h"
#include "archive/member_name.h"
#include "base/code_page.h"
#include "base/pack_failure.h"
#include "run/error_state.h"
#include "pe/stub_check.h"

namespace {

// Opens a packed file, walks its catalogue and puts the outcome into words. OpenPackedArchive
// settles the handle, the archive's start and the size, then passes an ArchiveSource holding the
// callbacks below to WalkCatalogueReporting. Callbacks that fail leave their cause in the global
// errorState, which is cleared before the walk and copied into the archive after it.
// DescribeWalkFailure combines that copy with the walk's report, so it belongs after an open that
// left whole false. The time functions count in FILETIME ticks of 100 ns and share
// FileTimeToTimespec for the step to Unix time.
const int64_t TICKS_PER_SECOND = 10000000;
const int64_t NANOSECONDS_PER_TICK = 100;
// FILETIME ticks from 1601-01-01 to 1970-01-01.
const int64_t UNIX_EPOCH_TICKS = 116444736000000000LL;
const size_t CALENDAR_TEXT_SIZE = 32;
const size_t SPOOL_BUFFER_SIZE = 64 * 1024;
const char STANDARD_INPUT_NAME[] = "-";

// Returns 1 on success, the reverse of fseeko's 0. A seek that works also clears errorCode, so the
// code of an earlier failure does not linger.
int SeekFile(void* file, uint64_t position) {
    int moved = fseeko((FILE*)file, (off_t)position, SEEK_SET) == 0;
    errorState.errorCode = moved ? 0 : errno;
    return moved;
}

uint32_t ReadFile(void* file, unsigned char* bytes, uint32_t count, int* succeeded) {
    // A short count alone is no failure: at the end of the file succeeded stays 1 and the caller
    // sees fewer bytes than it asked for. The stream's error flag outlasts a seek, so once a read
    // has failed, later calls on the same stream report failure too.
    size_t got = std::fread(bytes, 1, count, (FILE*)file);
    *succeeded = !std::ferror((FILE*)file);
    return (uint32_t)got;
}

// Stands in for LocalToUniversalTime under STAMPS_AS_STORED: it reports success and leaves the
// stamp as it is.
int KeepTimeStamp(uint64_t*) {
    return 1;
}

int LocalToUniversalTime(uint64_t* timeStamp) {
    return StoredTimeToUniversal(timeStamp) ? 1 : 0;
}

void* AllocateCatalogue(uint64_t size) {
    // AllocateZeroed is given 32 bits, so a larger size is refused before the cast could shorten
    // it: 0x100000010 would otherwise ask for 16 bytes.
    void* block = size > 0xFFFFFFFFu ? nullptr : AllocateZeroed((uint32_t)size);
    if (block == nullptr) {
        // Set here because a size refused above has made no system call that would leave a cause
        // in errno.
        errorState.errorCode = ENOMEM;
    }
    return block;
}

void RecordErrno() {
    // Must run before another library call can overwrite errno.
    errorState.errorCode = errno;
}

const char* DescribeCause(WalkCause cause) {
    switch (cause) {
    case WALK_COMPLETE:
        return "whole";
    case WALK_NO_ARCHIVE:
        return "there are 16 bytes or fewer behind the stub: no archive";
    case WALK_SEEK_FAILED:
        return "cannot seek there";
    case WALK_HEADER_INVALID:
        return "the header is invalid (magic, length, checksum or password type)";
    case WALK_ENTRY_COUNT_INVALID:
        return "the header's member count is negative or more than the file can hold";
    case WALK_NO_MEMORY:
        return "no memory for the catalogue";
    case WALK_RECORD_CUT_OFF:
        return "the file ends before the record's preamble";
    case WALK_RECORD_TOO_LONG:
        return "the record's body length has a high half";
    case WALK_RECORD_BODY_SHORT:
        return "the bytes behind the preamble are too few for the record's fields and name";
    case WALK_TIME_NOT_CONVERTIBLE:
        return "the time stamp cannot be converted from local time";
    case WALK_NAME_UNSAFE:
        return "the stub refuses the name";
    case WALK_RECORD_INCOMPLETE:
        return "the body does not hold the member's data in whole 64-bit words";
    case WALK_READ_FAILED:
        return "a read inside the body failed";
    case WALK_FILE_ENDS_IN_BODY:
        return "the file ends inside the record's body";
    case WALK_CHECKSUM_MISMATCH:
        return "the record's checksum does not match its body";
    }
    return "unknown";
}

// 1 when the walk had parsed the record's name before it stopped.
bool IsNameParsed(WalkCause cause) {
    // The causes left out stop the walk at the header or before a record's name is read, so
    // DescribeWalkFailure must not quote a name for them.
    return cause == WALK_TIME_NOT_CONVERTIBLE || cause == WALK_NAME_UNSAFE ||
           cause == WALK_RECORD_INCOMPLETE || cause == WALK_READ_FAILED ||
           cause == WALK_FILE_ENDS_IN_BODY || cause == WALK_CHECKSUM_MISMATCH;
}

// Standard input, or a path that names a pipe, a socket or a device: a stream read once.
bool IsStream(const std::string& path) {
    struct stat status;
    // Compared before stat, so "-" means standard input even where a file has that name; such a
    // file can be given as "./-".
    if (path == STANDARD_INPUT_NAME) {
        return true;
    }
    // stat follows links, so a link to a pipe counts as a pipe. A path that stat cannot reach, a
    // folder and a block device are no streams here and take the ordinary open in
    // OpenPackedArchive.
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
           !S_ISDIR(status.st_mode) && !S_ISBLK(status.st_mode);
}

// The walk seeks, so a stream is copied into a scratch file first, then read from there.
FileHandle SpoolStream(const std::string& path) {
    bool standardInput = path == STANDARD_INPUT_NAME;
    // For standard input the handle stays empty and does not own stdin; for a path it holds the
    // file open while it is copied.
    FileHandle opened = standardInput ? FileHandle() : OpenForReading(path);
    FILE* input = standardInput ? stdin : opened.get();
    FileHandle scratch = OpenScratchFile();
    std::vector<unsigned char> chunk(SPOOL_BUFFER_SIZE);
    size_t got = 0;
    // fread gives 0 both at the end and on an error; the ferror test behind the loop tells the two
    // apart.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), input)) > 0) {
        if (std::fwrite(chunk.data(), 1, got, scratch.get()) != got) {
            FailWithSystemError("cannot keep a copy of " + Quote(path) + " to read it");
        }
    }
    if (std::ferror(input)) {
        FailWithSystemError("cannot read " + Quote(path));
    }
    // OpenPackedArchive takes the size with fstat, which does not count bytes still in the stdio
    // buffer. A full disk may also show only here. The position is left at the end, so a reader
    // has to seek first.
    if (std::fflush(scratch.get()) != 0) {
        FailWithSystemError("cannot keep a copy of " + Quote(path) + " to read it");
    }
    return scratch;
}

} // namespace

PackedArchive::~PackedArchive() {
    // The reader is null when opening threw before it was allocated. The catalogue and the header
    // hang from the reader's block, so that block goes last.
    if (reader != nullptr) {
        FreeBlock(reader->catalogue);
        FreeArchiveHeader(reader->header);
        FreeBlock(reader);
    }
}

void OpenPackedArchive(const std::string& path, uint32_t codePage, StampHandling stamps,
                       PackedArchive* archive) {
    archive->path = path;
    archive->codePage = codePage;
    if (IsStream(path)) {
        // A stream can be read only once, so the archive's start is looked for in the scratch
        // copy, not by opening the path again.
        archive->file = SpoolStream(path);
        archive->archiveStart = (uint64_t)FindArchiveStartIn(archive->file.get(), path);
    } else {
        archive->archiveStart = (uint64_t)FindArchiveStart(path);
        archive->file = OpenForReading(path);
    }
    struct stat status;
    // Asks the open handle, not the path, so for a stream this is the size of the copy.
    if (fstat(fileno(archive->file.get()), &status) != 0) {
        FailWithSystemError("cannot read " + Quote(path));
    }
    archive->size = (uint64_t)status.st_size;
    // Zeroed, so that its pointers start out null, and stored in the archive at once, so that the
    // destructor releases it when a later step throws.
    archive->reader = (ArchiveReader*)AllocateZeroed(sizeof(ArchiveReader));
    if (archive->reader == nullptr) {
        Fail("no memory to read " + Quote(path));
    }
    archive->reader->header = CreateArchiveHeader();
    if (archive->reader->header == nullptr) {
        Fail("no memory to read " + Quote(path));
    }
    ArchiveSource source = {archive->file.get(),
                            archive->size,
                            archive->archiveStart,
                            codePage,
                            SeekFile,
                            ReadFile,
                            stamps == STAMPS_TO_UTC ? LocalToUniversalTime : KeepTimeStamp,
                            AllocateCatalogue,
                            RecordErrno};
    // Cleared so that a code found after the walk comes from the walk and not from earlier work.
    errorState.errorCode = 0;
    archive->whole = WalkCatalogueReporting(archive->reader, &source, &archive->report) == 1;
    // Copied now because errorState is shared by the whole program and may change before the
    // failure is described.
    archive->errorCode = errorState.errorCode;
}

std::string DescribeWalkFailure(const PackedArchive& archive) {
    const WalkReport& report = archive.report;
    std::string place;
    // A negative index means that the walk stopped before the first record. Otherwise the index
    // counts from 0 and the message from 1: index 0 of 3 entries reads "member record 1 of 3".
    if (report.recordIndex < 0) {
        place = "the archive header at byte " + std::to_string(report.recordPosition);
    } else {
        place = "member record " + std::to_string(report.recordIndex + 1) + " of " +
                std::to_string(archive.reader->header->entryCount) + " at byte " +
                std::to_string(report.recordPosition);
        const CatalogEntry& entry = archive.reader->catalogue[report.recordIndex];
        if (entry.name[0] != 0 && IsNameParsed(report.cause)) {
            place += " (" + Quote(ShowMemberName(archive, entry)) + ")";
        }
    }
    std::string text = place + ": " + DescribeCause(report.cause);
    if (report.cause == WALK_NAME_UNSAFE) {
        const CatalogEntry& entry = archive.reader->catalogue[report.recordIndex];
        // The report holds only the cause, so the name is checked again, in the same code page, to
        // learn which rule it breaks.
        text += ": " + DescribeNameFault(FindMemberNameFault(entry.name, archive.codePage));
    }
    // Only these two causes come from system calls. A code of 0 is left out, as strerror would add
    // a text that speaks of success.
    if ((report.cause == WALK_READ_FAILED || report.cause == WALK_SEEK_FAILED) &&
        archive.errorCode > 0) {
        text += std::string(": ") + std::strerror(archive.errorCode);
    }
    return text;
}

std::string DescribeNameFault(MemberNameFault fault) {
    switch (fault) {
    case NAME_FINE:
        return "it is a name the stub writes";
    case NAME_EMPTY:
        return "it is empty or names the target folder itself";
    case NAME_LEAVES_FOLDER:
        return "it could leave the target folder (leading separator, drive or stream colon, "
               "parent-folder component)";
    case NAME_DEVICE:
        return "a component names a device";
    case NAME_FORBIDDEN_CHARACTER:
        return "it holds a character that Windows file names cannot hold (a control byte or "
               "one of <>\"|?*)";
    case NAME_SLASH:
        return "it holds a slash, which Windows takes as a folder separator";
    case NAME_ENDS_IN_SEPARATOR:
        return "it ends in a separator once Windows drops trailing dots and blanks";
    case NAME_EMPTY_COMPONENT:
        return "it has an empty component (two separators in a row)";
    case NAME_FOLDER_END:
        return "one of its folders ends in a dot or a blank, which Windows drops";
    }
    return "unknown";
}

bool StoredTimeToUniversal(uint64_t* timeStamp) {
    struct timespec universal;
    if (!LocalFileTimeToUnix(*timeStamp, &universal)) {
        // Gives RecordErrno a definite cause to pick up. The stamp keeps its old value on failure.
        errno = EOVERFLOW;
        return false;
    }
    // Modulo 2^64, as the platform adds the zone's bias, so that no stamp overflows.
    *timeStamp = (uint64_t)universal.tv_sec * TICKS_PER_SECOND +
                 (uint64_t)(universal.tv_nsec / NANOSECONDS_PER_TICK) + UNIX_EPOCH_TICKS;
    return true;
}

std::string ShowMemberName(const PackedArchive& archive, const CatalogEntry& entry) {
    return ShowInUtf8(entry.name, archive.codePage);
}

std::string PrintableMemberName(const PackedArchive& archive, const CatalogEntry& entry) {
    return EscapeControlBytes(ShowMemberName(archive, entry));
}

std::string FormatFileTime(uint64_t fileTime) {
    int64_t ticks = (int64_t)fileTime - UNIX_EPOCH_TICKS;
    // Rounds down before 1970 too, where plain division would round towards zero. One tick before
    // the epoch gives -((1 + 9999999) / 10000000) = -1, shown as 1969-12-31 23:59:59 and not as
    // 1970.
    time_t seconds = (time_t)(ticks >= 0 ? ticks / TICKS_PER_SECOND
                                         : -((-ticks + TICKS_PER_SECOND - 1) / TICKS_PER_SECOND));
    struct tm calendar;
    char text[CALENDAR_TEXT_SIZE] = {0};
    // A time whose year does not fit struct tm, or whose text does not fit the buffer, is shown as
    // "?".
    if (gmtime_r(&seconds, &calendar) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &calendar) == 0) {
        return "?";
    }
    return text;
}

struct timespec FileTimeToTimespec(uint64_t fileTime) {
    // Modulo 2^64, so that a stamp of 2^63 or more is a time before 1601, not an overflow.
    int64_t ticks = (int64_t)(fileTime - (uint64_t)UNIX_EPOCH_TICKS);
    int64_t seconds = ticks / TICKS_PER_SECOND;
    int64_t rest = ticks % TICKS_PER_SECOND;
    // tv_nsec must lie from 0 to 999999999, but the remainder takes the sign of ticks. For -1
    // tick, seconds 0 and rest -1 become -1 and 9999999, which gives 999999900 ns.
    if (rest < 0) {
        rest += TICKS_PER_SECOND;
        seconds -= 1;
    }
    struct timespec time;
    time.tv_sec = (time_t)seconds;
    time.tv_nsec = (long)(rest * NANOSECONDS_PER_TICK);
    return time;
}

bool LocalFileTimeToUnix(uint64_t fileTime, struct timespec* unixTime) {
    struct timespec local = FileTimeToTimespec(fileTime);
    // Windows converts with the zone's offset of this moment, daylight saving included when
    // it is in force now, whatever the offset was at the stored time.
    time_t now = time(nullptr);
    struct tm zone;
    if (localtime_r(&now, &zone) == nullptr) {
        return false;
    }
    // tm_gmtoff counts seconds east of UTC, hence the subtraction: with 7200, local 12:00 becomes
    // 10:00. The offset is in whole seconds, so the nanoseconds carry over unchanged.
    unixTime->tv_sec = (time_t)(local.tv_sec - (time_t)zone.tm_gmtoff);
    unixTime->tv_nsec = local.tv_nsec;
    return true;
}
