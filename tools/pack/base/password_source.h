// Where a password comes from when it should not stand on the command line, which every user
// of the machine can read (ps, /proc): a file named by --password-file, whose first line is
// the password, or the environment variable DROVEX_PASSWORD, seen only by this user's
// processes. A password given with --password still counts first.
#pragma once

#include <string>

const char PASSWORD_VARIABLE[] = "DROVEX_PASSWORD";

// The first line of the file (- = standard input), its line end (LF or CR LF) dropped; throws
// a PackFailure when the file cannot be read.
std::string ReadPasswordFile(const std::string& path);
// The password of a run: the command line's when one was given there (given = true), else
// DROVEX_PASSWORD's, else empty; fromEnvironment tells which.
std::string ChoosePassword(const std::string& given, bool wasGiven, bool* fromEnvironment);
