// The values that options of several verbs take: the code page of the Windows that extracts
// an archive, and the zone whose local time its time stamps are stored in.
#pragma once

#include <cstdint>
#include <string>

// The zone option's value, checked: a zone of the time zone database or a rule like JST-9.
std::string ParseTimeZone(const std::string& zone);
// The code page option's value, checked.
uint32_t ParseCodePage(const std::string& text);
