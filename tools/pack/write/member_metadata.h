// What a member record says about a file besides its data: the member flag bits drawn from
// the owner's write permission and Wine's DOS attribute, and the modification time as a
// local-time FILETIME.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

// The member flags of a file or directory (never ENTRY_COMPRESSED). leafName is the last
// component of its stored name; it decides the hidden flag when no DOS attribute is stored.
uint32_t ReadMemberFlags(const std::string& path, const struct stat& status,
                         const std::string& leafName);
// The member bits of the platform's attribute value (read-only, hidden, system, archive).
uint32_t MapPlatformAttributes(uint32_t attributes);
// The modification time as the stub expects it: local time under TZ, as 100 ns ticks since
// 1601-01-01, keeping the sub-second part.
uint64_t ToLocalFileTime(const struct timespec& modified);
