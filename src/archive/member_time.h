// Member time stamps between the catalogue's 64-bit value and the platform's FILETIME, and
// their local calendar time for the lists and questions that show them.
#pragma once

#include <windows.h>
#include <stdint.h>

FILETIME ToFileTime(uint64_t value);
uint64_t FromFileTime(const FILETIME* time);
// The UTC time as local calendar fields; the conversions' results are not looked at.
void ToLocalCalendar(const FILETIME* utc, SYSTEMTIME* calendar);
