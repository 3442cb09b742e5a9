// The help text that drovex-pack --help and create --help print: the verbs, each in a line,
// the option lines built from create's declarations, what the time stamps mean and the exit
// statuses. The reading verbs have helps of their own (DescribeReadingUsage).
#include <string>

#include "pack_commands.h"
#include "base/option_parser.h"
#include "base/pack_failure.h"
#include "write/pack_options.h"

namespace {

const char USAGE_HEAD[] =
    "usage: drovex-pack [create] [--stub STUB] -o OUT [options] INPUT...\n"
    "       drovex-pack list [--json] [--codepage N] [--timezone ZONE] ARCHIVE\n"
    "       drovex-pack verify [-q] [-v] [--codepage N] ARCHIVE\n"
    "       drovex-pack extract [-v] [--codepage N] [--timezone ZONE]\n"
    "                           [--password TEXT | --password-file FILE] -C DIR ARCHIVE\n"
    "\n"
    "Verbs (drovex-pack VERB --help shows a verb's options):\n"
    "  create    write OUT: a copy of STUB followed by an archive of the INPUTs (the verb\n"
    "            may be left out). A file is stored under its base name; a directory\n"
    "            contributes its contents recursively.\n"
    "  list      show the header and the members, or all of it as JSON (--json)\n"
    "  verify    make every check the stub makes and expand every compressed member\n"
    "  extract   write the members below DIR (-C, --directory) as the stub would\n"
    "\n"
    "An ARCHIVE of - is read from standard input (a pipe is read as well). An option's\n"
    "value follows it (--stub STUB) or an equals sign (--stub=STUB); -- ends the options.\n"
    "\n"
    "Packing options:\n";

const char USAGE_TAIL[] =
    "\n"
    "Time stamps: the archive stores each member's modification time as local time, and\n"
    "the stub turns it into UTC with the zone of the machine that extracts it, so a file\n"
    "keeps its time only where that zone equals --timezone. SOURCE_DATE_EPOCH (seconds\n"
    "since 1970) clamps every time stamp to at most that moment: with the same options,\n"
    "--timezone and SOURCE_DATE_EPOCH, packs of one tree are identical on any machine.\n"
    "\n";

} // namespace

const char* DescribeUsage() {
    static const std::string usage =
        USAGE_HEAD + DescribeOptions(CreateOptionDeclarations()) + USAGE_TAIL + EXIT_STATUS_HELP;
    return usage.c_str();
}
