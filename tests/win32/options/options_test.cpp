// The command-line grammar of -D, -I and -P against the platform's real path resolution,
// and the check of -I and -D against the archive's installer.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "run/error_state.h"
#include "run/options.h"

namespace {

// The archive and the run as ParseOptions sees them.
struct OptionsRun {
    ArchiveHeader header = {};
    ArchiveReader reader = {};
    RunContext context = {};

    // Three members, the last of them a folder.
    CatalogEntry catalogue[3] = {};

    explicit OptionsRun(int32_t installerIndex, int32_t entryCount = 3) {
        header.installerIndex = installerIndex;
        header.entryCount = entryCount;
        catalogue[2].flags = ENTRY_DIRECTORY;
        reader.header = &header;
        reader.catalogue = catalogue;
        context.reader = &reader;
    }

    int Parse(const std::string& tail) {
        return ParseOptions(&context, tail.c_str());
    }
};

const int32_t WITH_INSTALLER = 1;

std::string CurrentDirectory() {
    char buffer[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, buffer);
    std::string directory = buffer;
    if (directory.back() != '\\') {
        directory += '\\';
    }
    return directory;
}

TEST(ParseOptions, GrammarTable) {
    struct Case {
        std::string tail;
        int valid;
        int32_t installMode;
        std::string target;
        std::string password;
    };
    std::string here = CurrentDirectory();
    Case cases[] = {
        {"", 1, 0, "", ""},
        {"-DC:\\out", 1, 0, "C:\\out\\", ""},
        {"-dC:\\out", 1, 0, "C:\\out\\", ""},
        {"-DC:\\out\\", 1, 0, "C:\\out\\", ""},
        {"-DC:\\", 1, 0, "C:\\", ""},
        {"-DC:\\a\\..\\b\\.\\c", 1, 0, "C:\\b\\c\\", ""},
        {"-D\"C:\\with blank\\x\"", 1, 0, "C:\\with blank\\x\\", ""},
        {"-D\"C:\\no closing quote", 1, 0, "C:\\no closing quote\\", ""},
        {"-D\"C:\\q\"x", 0, 0, "", ""},
        {"-D\"C:\\q\" -PX", 1, 0, "C:\\q\\", "X"},
        {"-Drel", 1, 0, here + "rel\\", ""},
        {"-D", 0, 0, "", ""},
        {"-D -I", 0, 0, "", ""},
        {"-D\"\"", 0, 0, "", ""},
        {"-I", 1, 1, "", ""},
        {"-i", 1, 1, "", ""},
        {"-Ix", 0, 1, "", ""},
        {"-I-P", 0, 1, "", ""},
        {"-PSecret", 1, 0, "", "Secret"},
        {"-psecret -I", 1, 1, "", "secret"},
        {"-P\"quoted\"", 1, 0, "", "\"quoted\""},
        {"-P", 1, 0, "", ""},
        {"-P1234567890123456", 1, 0, "", "1234567890123456"},
        {"-P12345678901234567", 1, 0, "", ""},
        {"-PFirst -PSecond", 1, 0, "", "Second"},
        {"-DC:\\one -DC:\\two", 1, 0, "C:\\two\\", ""},
        {"-I   \t ", 1, 1, "", ""},
        {"/D", 0, 0, "", ""},
        {"word", 0, 0, "", ""},
        {"-", 0, 0, "", ""},
        {"-X", 0, 0, "", ""},
        {"-I -X", 0, 1, "", ""},
    };
    for (const Case& c : cases) {
        OptionsRun run(WITH_INSTALLER);
        int valid = run.Parse(c.tail);
        EXPECT_EQ(valid, c.valid) << c.tail;
        if (valid) {
            EXPECT_EQ(run.context.installMode, c.installMode) << c.tail;
            EXPECT_EQ(run.context.targetDirectory, c.target) << c.tail;
            EXPECT_EQ(run.context.commandPassword, c.password) << c.tail;
        }
    }
}

// An option quoted as a whole, as Wine and other launchers pass an argument with a blank,
// means what the bare option means.
TEST(ParseOptions, WholeQuotedOptions) {
    struct Case {
        std::string tail;
        int valid;
        int32_t installMode;
        std::string target;
        std::string password;
    };
    Case cases[] = {
        {"\"-DC:\\Program Files\\My product\"", 1, 0, "C:\\Program Files\\My product\\", ""},
        {"\"-dC:\\with blank\" -PX", 1, 0, "C:\\with blank\\", "X"},
        {"-PX \"-DC:\\with blank\"", 1, 0, "C:\\with blank\\", "X"},
        {"\"-DC:\\dir\\\"", 1, 0, "C:\\dir\\", ""},
        {"\"-DC:\\no closing quote", 1, 0, "C:\\no closing quote\\", ""},
        {"\"-DC:\\q\"x", 0, 0, "", ""},
        {"\"-D\"", 0, 0, "", ""},
        {"\"-Psecret\"", 1, 0, "", "secret"},
        {"\"-Psecret\" -I", 1, 1, "", "secret"},
        {"\"-P\"", 1, 0, "", ""},
        {"\"-P1234567890123456\"", 1, 0, "", "1234567890123456"},
        {"\"-P12345678901234567\"", 1, 0, "", ""},
        {"\"-Psecret", 0, 0, "", ""},
        {"\"-Ptwo words\"", 0, 0, "", ""},
        {"\"-Psecret\"x", 0, 0, "", ""},
        {"\"-I\"", 1, 1, "", ""},
        {"\"-Ix\"", 0, 1, "", ""},
        {"\"-X\"", 0, 0, "", ""},
        {"\"\"", 0, 0, "", ""},
        {"\"D:\\x\"", 0, 0, "", ""},
        {"\"", 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        OptionsRun run(WITH_INSTALLER);
        int valid = run.Parse(c.tail);
        EXPECT_EQ(valid, c.valid) << c.tail;
        if (valid) {
            EXPECT_EQ(run.context.installMode, c.installMode) << c.tail;
            EXPECT_EQ(run.context.targetDirectory, c.target) << c.tail;
            EXPECT_EQ(run.context.commandPassword, c.password) << c.tail;
        }
    }
}

TEST(ParseOptions, InstallNeedsAnInstallerAndNeverGoesWithTarget) {
    struct Case {
        int32_t installerIndex;
        const char* tail;
        int valid;
    } cases[] = {
        {-1, "-I", 0},
        {-1, "-DC:\\x", 1},
        {-1, "", 1},
        {0, "-I", 1},
        {0, "-I -DC:\\x", 0},
        {0, "-DC:\\x -I", 0},
        {0, "-DC:\\x", 1},
        {3, "-I", 0}, // at entryCount: names no member
        {99, "-I", 0},
        // A negative index other than -1, or a folder, is no installer either.
        {-2, "-I", 0},
        {-2, "", 1},
        {INT32_MIN, "-I", 0},
        {2, "-I", 0},
        {2, "", 1},
        {2, "-DC:\\x", 1},
    };
    for (const Case& c : cases) {
        OptionsRun run(c.installerIndex);
        EXPECT_EQ(run.Parse(c.tail), c.valid) << c.installerIndex << " " << c.tail;
    }
}

TEST(ParseOptions, TargetLengthLimits) {
    // "C:\" and a name: 257 characters are accepted and gain the backslash, 258 are not.
    std::string accepted = "C:\\" + std::string(254, 'a');
    ASSERT_EQ(accepted.size(), 257u);
    OptionsRun first(WITH_INSTALLER);
    EXPECT_EQ(first.Parse("-D" + accepted), 1);
    EXPECT_EQ(std::string(first.context.targetDirectory), accepted + "\\");

    std::string refused = "C:\\" + std::string(255, 'a');
    OptionsRun second(WITH_INSTALLER);
    EXPECT_EQ(second.Parse("-D" + refused), 0);

    // A value longer than 258 bytes is cut at 258, and the byte behind it is no blank.
    OptionsRun third(WITH_INSTALLER);
    EXPECT_EQ(third.Parse("-D" + std::string(300, 'b')), 0);

    // Copying stops after 258 bytes, so a closing quote behind them does not count.
    OptionsRun fourth(WITH_INSTALLER);
    EXPECT_EQ(fourth.Parse("-D\"" + std::string(258, 'c') + "\""), 0);
}

TEST(ParseOptions, FailedResolutionRecordsTheSystemError) {
    errorState.errorCode = 0;
    OptionsRun run(WITH_INSTALLER);
    SetLastError(0);
    EXPECT_EQ(run.Parse("-D\"\""), 0);
    // The empty value fails in the platform's resolution, whose error is kept.
    EXPECT_EQ(errorState.errorCode, (int32_t)GetLastError());
}

} // namespace
