// Helpers shared by the Windows-side test programs: where the stub and the fixtures are,
// directory listings, and whole-file reads and writes.
#pragma once

#include <string>
#include <vector>

// A path of the build machine ("/work/...") as Wine's Z: drive sees it.
std::string WindowsPath(const std::string& unixPath);
// The stub under test and a fixture archive made by the archive builder.
std::string StubPath();
std::string FixturePath(const std::string& name);
// A fresh, empty directory for one test, with a trailing backslash.
std::string MakeScratchDirectory(const std::string& name);

// The names in a directory (given with a trailing backslash), sorted, without "." and "..".
std::vector<std::string> ListNames(const std::string& directory);

std::vector<unsigned char> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes);
