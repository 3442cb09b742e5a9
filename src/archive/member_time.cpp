// Conversions of member time stamps.
#include "member_time.h"

FILETIME ToFileTime(uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = (DWORD)value;
    time.dwHighDateTime = (DWORD)(value >> 32);
    return time;
}

uint64_t FromFileTime(const FILETIME* time) {
    // The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined;
    // high 1 and low 2 give 0x100000002.
    return ((uint64_t)time->dwHighDateTime << 32) | time->dwLowDateTime;
}

void ToLocalCalendar(const FILETIME* utc, SYSTEMTIME* calendar) {
    FILETIME local;
    FileTimeToLocalFileTime(utc, &local);
    FileTimeToSystemTime(&local, calendar);
}
