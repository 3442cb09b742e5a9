// Parsing the builder's command line into PackOptions.
#include "pack_options.h"

#include "archive/archive_layout.h"
#include "pack_failure.h"

namespace {

const uint32_t MAX_LANGUAGE = 0xFFFF;

const char USAGE[] =
    "usage: drovex-pack --stub STUB --output OUT [options] INPUT...\n"
    "\n"
    "Writes OUT: a copy of STUB followed by an archive of the INPUTs. A file is stored\n"
    "under its base name; a directory contributes its contents recursively.\n"
    "\n"
    "  --stub STUB           the stub executable to copy in front of the archive\n"
    "  --output OUT          the self-extracting file to write\n"
    "  --product TEXT        product line shown by the main dialog\n"
    "  --version-line TEXT   version line shown by the main dialog\n"
    "  --info MEMBER         information text (default slot), a stored name such as\n"
    "                        readme.txt or docs\\readme.txt\n"
    "  --info-ja MEMBER      information text for the Japanese slot\n"
    "  --language N          language field, 0..65535 (0 = the user's locale chooses)\n"
    "  --installer MEMBER    the member started by an install run\n"
    "  --parameters TEXT     the installer's command-line parameters\n"
    "  --password TEXT       password of at most 16 bytes (empty = none)\n"
    "  --compress            store file members LZ-compressed where that is smaller\n"
    "  --precompressed       store input files that already are in the LZ format (made\n"
    "                        by another compressor) as compressed members, as they are\n"
    "  --help                show this text\n";

uint16_t ParseLanguage(const std::string& text) {
    if (text.empty() || text.size() > 5) {
        Fail("--language needs a number from 0 to 65535, not " + Quote(text));
    }
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            Fail("--language needs a number from 0 to 65535, not " + Quote(text));
        }
        value = value * 10 + (uint32_t)(c - '0');
    }
    if (value > MAX_LANGUAGE) {
        Fail("--language needs a number from 0 to 65535, not " + Quote(text));
    }
    return (uint16_t)value;
}

// The option's value: the next argument, which must exist.
std::string TakeValue(int argc, char** argv, int* index) {
    std::string option = argv[*index];
    if (*index + 1 >= argc) {
        Fail("option " + option + " needs a value");
    }
    *index += 1;
    return argv[*index];
}

// The text option that the name selects, or null for a name that is not one.
std::string* FindTextOption(PackOptions* options, const std::string& name) {
    if (name == "--stub") {
        return &options->stubPath;
    }
    if (name == "--output") {
        return &options->outputPath;
    }
    if (name == "--product") {
        return &options->productLine;
    }
    if (name == "--version-line") {
        return &options->versionLine;
    }
    if (name == "--parameters") {
        return &options->parameters;
    }
    if (name == "--password") {
        return &options->password;
    }
    if (name == "--info") {
        return &options->infoMember;
    }
    if (name == "--info-ja") {
        return &options->infoJapaneseMember;
    }
    if (name == "--installer") {
        return &options->installerMember;
    }
    return nullptr;
}

void CheckRequiredOptions(const PackOptions& options) {
    if (options.stubPath.empty()) {
        Fail("--stub STUB is required (see --help)");
    }
    if (options.outputPath.empty()) {
        Fail("--output OUT is required (see --help)");
    }
    if (options.inputs.empty()) {
        Fail("no INPUT given (see --help)");
    }
    if (options.password.size() > PASSWORD_BLOCK_SIZE) {
        Fail("--password holds " + std::to_string(options.password.size()) +
             " bytes; at most 16 are allowed");
    }
}

} // namespace

PackOptions ParsePackOptions(int argc, char** argv) {
    PackOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            options.inputs.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            options.showHelp = true;
            return options;
        } else if (argument == "--compress") {
            options.compress = true;
        } else if (argument == "--precompressed") {
            options.precompressed = true;
        } else if (argument == "--language") {
            options.language = ParseLanguage(TakeValue(argc, argv, &i));
        } else if (std::string* text = FindTextOption(&options, argument)) {
            *text = TakeValue(argc, argv, &i);
        } else {
            Fail("unknown option " + Quote(argument) + " (see --help)");
        }
    }
    CheckRequiredOptions(options);
    return options;
}

const char* DescribeUsage() {
    return USAGE;
}
