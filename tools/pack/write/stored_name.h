// A member's name as the stub will read it: the bytes of the archive's code page, which may
// give a character another meaning (code page 932 stores the yen sign as the backslash), so
// the builder checks the converted name, not the UTF-8 it was given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Throws a PackFailure naming the character when the code page stores a character of the
// UTF-8 name as an ASCII byte that means something in a name: a folder separator, a byte the
// stub refuses, or a dot or blank that Windows drops from the end of a component.
void CheckCharactersKeepMeaning(const std::string& displayName, uint32_t codePage);
// The last component of the stored name, split where the stub splits it (at backslashes,
// double-byte characters kept whole), in UTF-8; the display name's when the code page cannot
// show the stored bytes.
std::string TakeStoredLeaf(const std::string& storedName, const std::string& displayName,
                           uint32_t codePage);
// The stored name as Windows compares paths (trailing dots and blanks dropped, letter case
// folded), read back from the code page, so that two names the code page stores alike meet.
std::u32string FoldStoredName(const std::string& storedName, const std::string& displayName,
                              uint32_t codePage);
// The stored name's components as the stub splits them, read back into UTF-8 and taken
// apart as SplitWindowsPath takes a path apart.
std::vector<std::string> SplitStoredName(const std::string& storedName,
                                         const std::string& displayName, uint32_t codePage);
