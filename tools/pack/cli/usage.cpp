// The help text that --help prints for every verb: the verbs' usage lines, the option lines
// built from create's declarations, and what the time stamps mean.
#include <string>

#include "pack_commands.h"
#include "base/option_parser.h"
#include "write/pack_options.h"

namespace {

const char USAGE_HEAD[] =
    "usage: drovex-pack [create] [--stub STUB] -o OUT [options] INPUT...\n"
    "       drovex-pack list [--json] [--codepage N] ARCHIVE\n"
    "       drovex-pack verify [--codepage N] ARCHIVE\n"
    "       drovex-pack extract [-v] [--codepage N] [--timezone ZONE] [--password TEXT]\n"
    "                           -C DIR ARCHIVE\n"
    "\n"
    "create (the verb may be left out) writes OUT: a copy of STUB followed by an archive of\n"
    "the INPUTs. A file is stored under its base name; a directory contributes its contents\n"
    "recursively. list shows the header and the members, verify makes every check the stub\n"
    "makes and expands every compressed member, extract writes the members below DIR as the\n"
    "stub would. An option's value follows it (--stub STUB) or an equals sign (--stub=STUB);\n"
    "-- ends the options.\n"
    "\n";

const char USAGE_TAIL[] =
    "\n"
    "Time stamps: the archive stores each member's modification time as local time, and\n"
    "the stub turns it into UTC with the zone of the machine that extracts it, so a file\n"
    "keeps its time only where that zone equals --timezone. SOURCE_DATE_EPOCH (seconds\n"
    "since 1970) clamps every time stamp to at most that moment: with the same options,\n"
    "--timezone and SOURCE_DATE_EPOCH, packs of one tree are identical on any machine.\n";

} // namespace

const char* DescribeUsage() {
    static const std::string usage =
        USAGE_HEAD + DescribeOptions(CreateOptionDeclarations()) + USAGE_TAIL;
    return usage.c_str();
}
