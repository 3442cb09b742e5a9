// The verbs of drovex-pack, each a small front end over the shared parts: create packs,
// list shows, verify checks and extract writes an archive. Each parses argv[first..] and
// returns the exit status; a refusal is a PackFailure.
#pragma once

int RunCreate(int argc, char** argv, int first);
int RunList(int argc, char** argv, int first);
int RunVerify(int argc, char** argv, int first);
int RunExtract(int argc, char** argv, int first);
// The text --help prints for every verb: the verbs' usage lines, then create's options.
const char* DescribeUsage();
