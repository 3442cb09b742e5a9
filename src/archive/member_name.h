// Member names come from the archive, that is from outside: only a name that stays below
// the target folder may ever be joined to it.
#pragma once

// 1 when the name is relative and cannot leave the folder it is joined to: no leading
// separator, no drive or stream colon, no ".." component (slash counts as a separator).
int IsSafeMemberName(const char* name);
