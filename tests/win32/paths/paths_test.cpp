// The path operations on real files under Wine: parent directories in drive, UNC and
// double-byte paths, numbered temporary names in a redirected temporary path, and tree
// removal with protected, locked and linked entries.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "extract/paths.h"
#include "run/error_state.h"
#include "test_support.h"

namespace {

// Set before a call that must leave errorState alone.
const int32_t UNTOUCHED_CODE = 12345;
const char UNTOUCHED_NAME[] = "untouched";

// Bytes behind a result buffer that no call may write.
const size_t CANARY_SIZE = 32;
const char CANARY_BYTE = (char)0xA5;

// A double-byte character of code page 932 whose second byte has the value of a backslash.
const char DBCS_WITH_BACKSLASH_TRAIL[] = "\x95\x5C";
const char DBCS_LEAD_BYTE = (char)0x95;
const UINT JAPANESE_CODE_PAGE = 932;

// How long a second thread keeps a file locked while DeleteTree runs; well inside the pause.
const DWORD BRIEF_LOCK_MS = 1000;

// How often and how long to look for what a program of the Unix side was started to do.
const DWORD UNIX_SIDE_POLL_MS = 10;
const DWORD UNIX_SIDE_WAIT_LIMIT_MS = 30000;

std::string CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Both code-page runs may go at once; each gets its own scratch directories.
    return std::string(info->test_suite_name()) + "." + info->name() + "." +
           std::to_string(GetACP());
}

void MarkErrorStateUntouched() {
    errorState.errorCode = UNTOUCHED_CODE;
    lstrcpynA(errorState.errorName, UNTOUCHED_NAME, PATH_BUFFER_SIZE);
}

void ExpectErrorStateUntouched() {
    EXPECT_EQ(errorState.errorCode, UNTOUCHED_CODE);
    EXPECT_STREQ(errorState.errorName, UNTOUCHED_NAME);
}

void ExpectErrorState(int32_t code, const std::string& name) {
    EXPECT_EQ(errorState.errorCode, code);
    EXPECT_EQ(std::string(errorState.errorName), name);
}

DWORD Attributes(const std::string& path) {
    return GetFileAttributesA(path.c_str());
}

bool Exists(const std::string& path) {
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
    DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
    DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeDirectory(const std::string& path) {
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path << " " << GetLastError();
}

void MakeFile(const std::string& path, const std::string& content = "content") {
    WriteWholeFile(path, std::vector<unsigned char>(content.begin(), content.end()));
}

std::string ReadText(const std::string& path) {
    std::vector<unsigned char> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The path padded with 'x' to exactly the given length.
std::string PadPath(const std::string& start, size_t length) {
    std::string path = start;
    path.resize(std::max(length, start.size()), 'x');
    return path;
}

// The first bytes of text that fit a path buffer with its terminator.
std::string FittingPrefix(const std::string& text) {
    return text.substr(0, PATH_BUFFER_SIZE - 1);
}

// --- CreateParentDirectories ---------------------------------------------------------

class CreateParentDirectoriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch = MakeScratchDirectory(CurrentTestName());
        MarkErrorStateUntouched();
    }

    std::string scratch;
};

struct ParentCase {
    const char* label;
    // Relative to the scratch directory; directories end in a backslash.
    std::vector<std::string> existing;
    std::string path;
    std::vector<std::string> directoriesAfter;
    std::vector<std::string> absentAfter;
};

TEST_F(CreateParentDirectoriesTest, CreatesEveryDirectoryBeforeTheLastBackslash) {
    const ParentCase cases[] = {
        {"file below missing directories",
         {"out\\"},
         "out\\a\\b\\file.txt",
         {"out\\a", "out\\a\\b"},
         {"out\\a\\b\\file.txt"}},
        {"trailing backslash creates the last directory too",
         {"out\\"},
         "out\\a\\b\\",
         {"out\\a", "out\\a\\b"},
         {}},
        {"last component is never created", {}, "out\\a\\b", {"out", "out\\a"}, {"out\\a\\b"}},
        {"every directory present already",
         {"out\\", "out\\a\\"},
         "out\\a\\file.txt",
         {"out", "out\\a"},
         {"out\\a\\file.txt"}},
        {"a name that begins with dots is an ordinary directory",
         {},
         "..x\\.y\\f",
         {"..x", "..x\\.y"},
         {"..x\\.y\\f"}},
    };
    for (const ParentCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string base = MakeScratchDirectory(CurrentTestName() + "." + c.label);
        for (const std::string& directory : c.existing) {
            MakeDirectory(base + directory);
        }
        MarkErrorStateUntouched();
        EXPECT_EQ(CreateParentDirectories((base + c.path).c_str()), 1);
        for (const std::string& directory : c.directoriesAfter) {
            EXPECT_TRUE(IsDirectory(base + directory)) << directory;
        }
        for (const std::string& absent : c.absentAfter) {
            EXPECT_FALSE(Exists(base + absent)) << absent;
        }
        ExpectErrorStateUntouched();
    }
}

// Each call asks only for the folders behind the first byte in which its path differs from
// the last call's: the extraction removes nothing but the object at a member's path, and calls
// this for that very path before it writes there. So a folder where the paths part, below a
// shared name that is not a whole folder, or where the last path put a file is asked for.
TEST_F(CreateParentDirectoriesTest, AsksForTheFoldersWhereThePathDiffersFromTheLastOne) {
    const std::string out = scratch + "out\\";
    EXPECT_EQ(CreateParentDirectories((out + "a\\b\\f").c_str()), 1);
    EXPECT_EQ(CreateParentDirectories((out + "a\\c\\f").c_str()), 1);
    EXPECT_TRUE(IsDirectory(out + "a\\c"));
    EXPECT_EQ(CreateParentDirectories((out + "ab\\f").c_str()), 1);
    EXPECT_TRUE(IsDirectory(out + "ab"));
    EXPECT_EQ(CreateParentDirectories((out + "a\\b\\f").c_str()), 1);
    // A member written where folder b stood: its removal, then the call for its own path.
    ASSERT_TRUE(RemoveDirectoryA((out + "a\\b").c_str()));
    MakeFile(out + "a\\b");
    EXPECT_EQ(CreateParentDirectories((out + "a\\b").c_str()), 1);
    ExpectErrorStateUntouched();
    EXPECT_EQ(CreateParentDirectories((out + "a\\b\\g").c_str()), 0);
    ExpectErrorState(ERROR_FILE_EXISTS, out + "a\\b");
    // After a failure the folder that failed is asked for again.
    ASSERT_TRUE(DeleteFileA((out + "a\\b").c_str()));
    EXPECT_EQ(CreateParentDirectories((out + "a\\b\\g").c_str()), 1);
    EXPECT_TRUE(IsDirectory(out + "a\\b"));
}

TEST_F(CreateParentDirectoriesTest, RootAloneSucceedsAndTouchesNothing) {
    const std::string driveRoot = scratch.substr(0, 3);
    ASSERT_EQ(driveRoot[1], ':');
    const std::vector<std::string> roots = {driveRoot, "\\\\"};
    for (const std::string& root : roots) {
        SCOPED_TRACE(root);
        std::vector<std::string> before = ListNames(driveRoot);
        EXPECT_EQ(CreateParentDirectories(root.c_str()), 1);
        EXPECT_EQ(ListNames(driveRoot), before);
        ExpectErrorStateUntouched();
    }
}

TEST_F(CreateParentDirectoriesTest, PathsInNeitherFormFailWithErrorStateUntouched) {
    // Relative names resolve against the current directory, where nothing may appear.
    char previous[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.c_str()));
    const char* const paths[] = {
        "a\\b", "a\\b\\",  "a",        "",       "\\a\\b\\c", "C:a\\b",
        "C:",   ":\\a\\b", "1:\\a\\b", "/a/b/c", "C:/a/b/c",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CreateParentDirectories(path), 0);
        ExpectErrorStateUntouched();
    }
    EXPECT_TRUE(ListNames(scratch).empty());
    SetCurrentDirectoryA(previous);
}

TEST_F(CreateParentDirectoriesTest, FileInTheWayGivesFileExistsAndItsName) {
    MakeDirectory(scratch + "out");
    MakeFile(scratch + "out\\a");
    EXPECT_EQ(CreateParentDirectories((scratch + "out\\a\\b\\f").c_str()), 0);
    ExpectErrorState(ERROR_FILE_EXISTS, scratch + "out\\a");
    EXPECT_TRUE(IsFile(scratch + "out\\a"));
}

TEST_F(CreateParentDirectoriesTest, DirectoryThatCannotBeCreatedGivesTheSystemCode) {
    // The platform refuses this name; its code for the refusal is what gets recorded.
    const std::string refused = scratch + "bad|name";
    SetLastError(0);
    ASSERT_FALSE(CreateDirectoryA(refused.c_str(), nullptr));
    const DWORD expected = GetLastError();
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(CreateParentDirectories((refused + "\\inner\\f").c_str()), 0);
    ExpectErrorState((int32_t)expected, refused);
    EXPECT_TRUE(ListNames(scratch).empty());
}

TEST_F(CreateParentDirectoriesTest, UncServerNameIsNeverTested) {
    // The server's name alone is skipped, so no server is needed to walk past it.
    const char* const paths[] = {"\\\\nosuchserver", "\\\\nosuchserver\\"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CreateParentDirectories(path), 1);
        ExpectErrorStateUntouched();
    }
}

TEST_F(CreateParentDirectoriesTest, UncShareThatCannotBeReachedFailsAtTheShare) {
    const std::string share = "\\\\nosuchserver\\share";
    SetLastError(0);
    ASSERT_FALSE(CreateDirectoryA(share.c_str(), nullptr));
    const DWORD expected = GetLastError();
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(CreateParentDirectories((share + "\\d\\f").c_str()), 0);
    ExpectErrorState((int32_t)expected, share);
}

TEST_F(CreateParentDirectoriesTest, PathBeyondTheBufferFailsBeforeCreatingAnything) {
    struct LengthCase {
        size_t length;
        int result;
    };
    const LengthCase cases[] = {
        {PATH_BUFFER_SIZE - 1, 1},
        {PATH_BUFFER_SIZE, 0},
        {PATH_BUFFER_SIZE + 1, 0},
        {4 * PATH_BUFFER_SIZE, 0},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.length);
        std::string base = MakeScratchDirectory(CurrentTestName() + "." + std::to_string(c.length));
        std::string path = PadPath(base + "d\\", c.length);
        ASSERT_EQ(path.size(), c.length);
        MarkErrorStateUntouched();
        SetLastError(0);
        EXPECT_EQ(CreateParentDirectories(path.c_str()), c.result);
        const DWORD lastError = GetLastError();
        if (c.result == 1) {
            EXPECT_TRUE(IsDirectory(base + "d"));
            ExpectErrorStateUntouched();
        } else {
            EXPECT_FALSE(Exists(base + "d"));
            ExpectErrorState(ERROR_FILENAME_EXCED_RANGE, FittingPrefix(path));
            EXPECT_EQ(lastError, (DWORD)ERROR_FILENAME_EXCED_RANGE);
        }
    }
}

// --- Double-byte paths (code page 932) ----------------------------------------------

class DbcsPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The Japanese run must not pass by skipping: it names its code page.
        const char* required = getenv("DROVEX_CODE_PAGE");
        if (required != nullptr && atoi(required) == (int)JAPANESE_CODE_PAGE) {
            ASSERT_EQ(GetACP(), JAPANESE_CODE_PAGE) << "the Japanese run got another code page";
        } else if (GetACP() != JAPANESE_CODE_PAGE) {
            GTEST_SKIP() << "needs code page 932 (the run with LC_ALL=ja_JP.UTF-8)";
        }
        ASSERT_TRUE(IsDBCSLeadByte((BYTE)DBCS_LEAD_BYTE));
        scratch = MakeScratchDirectory(CurrentTestName());
        MarkErrorStateUntouched();
    }

    std::string scratch;
};

TEST_F(DbcsPathTest, TrailByteWithTheValueOfABackslashDoesNotSplitAName) {
    const std::string pair = DBCS_WITH_BACKSLASH_TRAIL;
    struct DbcsCase {
        const char* label;
        std::string path;
        std::vector<std::string> topNames;
        std::string inner;
    };
    const DbcsCase cases[] = {
        {"character inside the name",
         "a" + pair + "b\\file.txt",
         {"a" + pair + "b"},
         "a" + pair + "b\\"},
        {"character ends the name", "a" + pair + "\\file.txt", {"a" + pair}, "a" + pair + "\\"},
        {"character ends the path", "d\\a" + pair, {"d"}, "d\\"},
        {"two levels", pair + "\\" + pair + "\\", {pair}, pair + "\\" + pair + "\\"},
    };
    for (const DbcsCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string base = MakeScratchDirectory(CurrentTestName() + "." + c.label);
        EXPECT_EQ(CreateParentDirectories((base + c.path).c_str()), 1);
        EXPECT_EQ(ListNames(base), c.topNames);
        EXPECT_TRUE(IsDirectory(base + c.inner));
        EXPECT_TRUE(ListNames(base + c.inner).empty());
        ExpectErrorStateUntouched();
    }
}

// A copy of a path whose terminator is the last byte before a page that cannot be read, so a
// walk that passes the terminator faults and ends the test program.
class PathBeforeGuardPage {
  public:
    explicit PathBeforeGuardPage(const std::string& path) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        pageSize = system.dwPageSize;
        pages =
            (char*)VirtualAlloc(nullptr, 2 * pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD previous;
        guarded = pages != nullptr &&
                  VirtualProtect(pages + pageSize, pageSize, PAGE_NOACCESS, &previous);
        if (guarded && path.size() < pageSize) {
            text = pages + pageSize - (path.size() + 1);
            memcpy(text, path.c_str(), path.size() + 1);
        }
    }
    ~PathBeforeGuardPage() {
        if (pages != nullptr) {
            VirtualFree(pages, 0, MEM_RELEASE);
        }
    }

    char* text = nullptr;

  private:
    char* pages = nullptr;
    DWORD pageSize = 0;
    bool guarded = false;
};

TEST_F(DbcsPathTest, LoneLeadByteAtTheEndStopsTheWalkAtTheTerminator) {
    const std::string cases[] = {
        scratch + "x\\" + DBCS_LEAD_BYTE,
        scratch + "y\\a" + DBCS_WITH_BACKSLASH_TRAIL + DBCS_LEAD_BYTE,
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        PathBeforeGuardPage guarded(path);
        ASSERT_NE(guarded.text, nullptr);
        EXPECT_EQ(CreateParentDirectories(guarded.text), 1);
    }
    EXPECT_EQ(ListNames(scratch), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(ListNames(scratch + "x\\").empty());
    EXPECT_TRUE(ListNames(scratch + "y\\").empty());
    ExpectErrorStateUntouched();
}

TEST_F(DbcsPathTest, TreeWithDoubleByteNamesIsRemoved) {
    const std::string pair = DBCS_WITH_BACKSLASH_TRAIL;
    const std::string tree = scratch + "t" + pair + "\\";
    ASSERT_EQ(CreateParentDirectories((tree + pair + "\\f").c_str()), 1);
    MakeFile(tree + pair + "\\" + pair + ".txt");
    EXPECT_EQ(DeleteTree(tree.c_str()), 1);
    EXPECT_TRUE(ListNames(scratch).empty());
    ExpectErrorStateUntouched();
}

// --- CreateTempFile and CreateTempDirectory -------------------------------------------

typedef int (*CreateTempFunction)(const char* stem, char* name);

struct TempVariant {
    const char* label;
    CreateTempFunction create;
    bool makesDirectory;
};

const TempVariant TEMP_VARIANTS[] = {
    {"CreateTempFile", CreateTempFile, false},
    {"CreateTempDirectory", CreateTempDirectory, true},
};

// A result buffer with bytes behind it that must stay as they are.
struct GuardedName {
    char bytes[PATH_BUFFER_SIZE + CANARY_SIZE];

    GuardedName() {
        memset(bytes, CANARY_BYTE, sizeof bytes);
    }
    bool CanaryIntact() const {
        for (size_t i = PATH_BUFFER_SIZE; i < sizeof bytes; ++i) {
            if (bytes[i] != CANARY_BYTE) {
                return false;
            }
        }
        return true;
    }
    std::string Text() const {
        return std::string(bytes, strnlen(bytes, PATH_BUFFER_SIZE));
    }
};

class TempNameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch = MakeScratchDirectory(CurrentTestName());
        SaveVariable("TMP", &savedTmp);
        SaveVariable("TEMP", &savedTemp);
        PointTempPathAt(scratch);
        MarkErrorStateUntouched();
    }

    void TearDown() override {
        RestoreVariable("TMP", savedTmp);
        RestoreVariable("TEMP", savedTemp);
    }

    // GetTempPathA reads TMP first, then TEMP.
    static void PointTempPathAt(const std::string& directory) {
        SetEnvironmentVariableA("TMP", directory.c_str());
        SetEnvironmentVariableA("TEMP", directory.c_str());
    }

    static std::string TempName(const std::string& directory, int32_t number) {
        return directory + TEMP_NAME_STEM + std::to_string(number);
    }

    std::string scratch;

  private:
    struct SavedVariable {
        bool present = false;
        std::string value;
    };

    static void SaveVariable(const char* name, SavedVariable* saved) {
        char value[32768];
        DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
        saved->present = length > 0 && length < sizeof value;
        saved->value = saved->present ? value : "";
    }

    static void RestoreVariable(const char* name, const SavedVariable& saved) {
        SetEnvironmentVariableA(name, saved.present ? saved.value.c_str() : nullptr);
    }

    SavedVariable savedTmp;
    SavedVariable savedTemp;
};

TEST_F(TempNameTest, TemporaryPathFollowsTheEnvironment) {
    char path[PATH_BUFFER_SIZE];
    ASSERT_EQ(GetTempPathA(PATH_BUFFER_SIZE, path), scratch.size());
    EXPECT_EQ(std::string(path), scratch);
}

TEST_F(TempNameTest, SuccessiveCallsTakeSuccessiveNumbers) {
    const int32_t first = tempNameCounter;
    GuardedName file1, file2, directory;
    ASSERT_EQ(CreateTempFile(TEMP_NAME_STEM, file1.bytes), 1);
    ASSERT_EQ(CreateTempFile(TEMP_NAME_STEM, file2.bytes), 1);
    ASSERT_EQ(CreateTempDirectory(TEMP_NAME_STEM, directory.bytes), 1);
    EXPECT_EQ(file1.Text(), TempName(scratch, first));
    EXPECT_EQ(file2.Text(), TempName(scratch, first + 1));
    EXPECT_EQ(directory.Text(), TempName(scratch, first + 2));
    EXPECT_EQ(tempNameCounter, first + 3);
    for (const GuardedName* file : {&file1, &file2}) {
        EXPECT_TRUE(IsFile(file->Text()));
        EXPECT_TRUE(ReadWholeFile(file->Text()).empty());
        // Closed at once: a handle without sharing can be had.
        HANDLE reopened = CreateFileA(file->Text().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(reopened, INVALID_HANDLE_VALUE) << GetLastError();
        CloseHandle(reopened);
        EXPECT_TRUE(file->CanaryIntact());
    }
    EXPECT_TRUE(IsDirectory(directory.Text()));
    EXPECT_TRUE(directory.CanaryIntact());
    ExpectErrorStateUntouched();
}

TEST_F(TempNameTest, TakenNamesArePassedOverAndTheirNumbersUsedUp) {
    for (const TempVariant& variant : TEMP_VARIANTS) {
        SCOPED_TRACE(variant.label);
        const int32_t first = tempNameCounter;
        MakeFile(TempName(scratch, first), "taken");
        MakeDirectory(TempName(scratch, first + 1));
        GuardedName name;
        ASSERT_EQ(variant.create(TEMP_NAME_STEM, name.bytes), 1);
        EXPECT_EQ(name.Text(), TempName(scratch, first + 2));
        EXPECT_EQ(tempNameCounter, first + 3);
        EXPECT_EQ(IsDirectory(name.Text()), variant.makesDirectory);
        EXPECT_EQ(IsFile(name.Text()), !variant.makesDirectory);
        EXPECT_EQ(ReadText(TempName(scratch, first)), "taken");
        EXPECT_TRUE(ListNames(TempName(scratch, first + 1) + "\\").empty());
        ExpectErrorStateUntouched();
    }
}

TEST_F(TempNameTest, TenThousandFailedAttemptsUseUpTenThousandNumbers) {
    // Every name fails when the temporary path names no directory.
    const std::string missing = scratch + "missing\\";
    PointTempPathAt(missing);
    for (const TempVariant& variant : TEMP_VARIANTS) {
        SCOPED_TRACE(variant.label);
        const int32_t first = tempNameCounter;
        GuardedName name;
        SetLastError(0);
        EXPECT_EQ(variant.create(TEMP_NAME_STEM, name.bytes), 0);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(tempNameCounter, first + TEMP_NAME_ATTEMPTS);
        EXPECT_EQ(name.Text(), TempName(missing, first + TEMP_NAME_ATTEMPTS - 1));
        EXPECT_TRUE(name.CanaryIntact());
        ExpectErrorStateUntouched();
    }
    EXPECT_FALSE(Exists(missing));
}

// Number of characters of the counter's next value.
size_t NextNumberLength() {
    return std::to_string(tempNameCounter).size();
}

TEST_F(TempNameTest, NameExactlyFillingTheBufferIsMade) {
    for (const TempVariant& variant : TEMP_VARIANTS) {
        SCOPED_TRACE(variant.label);
        // A temporary path one byte short of what the name needs would leave no room for the
        // terminator: this one leaves exactly that room.
        const size_t tempLength =
            PATH_BUFFER_SIZE - 1 - strlen(TEMP_NAME_STEM) - NextNumberLength();
        std::string base = MakeScratchDirectory(CurrentTestName() + "." + variant.label);
        std::string temp = PadPath(base, tempLength - 1) + "\\";
        ASSERT_EQ(temp.size(), tempLength);
        MakeDirectory(temp);
        PointTempPathAt(temp);
        const int32_t first = tempNameCounter;
        GuardedName name;
        ASSERT_EQ(variant.create(TEMP_NAME_STEM, name.bytes), 1) << GetLastError();
        EXPECT_EQ(name.Text(), TempName(temp, first));
        EXPECT_EQ(name.Text().size(), PATH_BUFFER_SIZE - 1);
        EXPECT_TRUE(Exists(name.Text()));
        EXPECT_TRUE(name.CanaryIntact());
        EXPECT_EQ(tempNameCounter, first + 1);
        ExpectErrorStateUntouched();
    }
}

TEST_F(TempNameTest, NameBeyondTheBufferFailsWithoutUsingUpItsNumber) {
    for (const TempVariant& variant : TEMP_VARIANTS) {
        // The name one byte too long for the buffer; then temporary paths that fill the buffer
        // alone or do not fit into it at all, which GetTempPathA itself cannot deliver.
        const size_t nameOneOver = PATH_BUFFER_SIZE - strlen(TEMP_NAME_STEM) - NextNumberLength();
        const size_t tempLengths[] = {nameOneOver, PATH_BUFFER_SIZE - 1, PATH_BUFFER_SIZE,
                                      2 * PATH_BUFFER_SIZE};
        for (size_t tempLength : tempLengths) {
            SCOPED_TRACE(std::string(variant.label) + ", temporary path of " +
                         std::to_string(tempLength));
            std::string temp = PadPath(scratch, tempLength - 1) + "\\";
            ASSERT_EQ(temp.size(), tempLength);
            PointTempPathAt(temp);
            const int32_t first = tempNameCounter;
            GuardedName name;
            SetLastError(0);
            EXPECT_EQ(variant.create(TEMP_NAME_STEM, name.bytes), 0);
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
            EXPECT_EQ(tempNameCounter, first);
            EXPECT_TRUE(name.CanaryIntact());
            ExpectErrorStateUntouched();
        }
    }
    EXPECT_TRUE(ListNames(scratch).empty());
}

// --- DeleteTree -----------------------------------------------------------------------

// A path of this machine as the Unix side sees it, for a Windows path on Wine's Z: drive.
std::string UnixPath(const std::string& windowsPath) {
    std::string path = windowsPath.substr(2);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Starts a program of the Unix side, which Wine runs like a Windows one but without a handle
// to wait on; so the caller names the effect, and this waits until it is there.
bool RunUnixProgramUntil(const std::string& commandLine, const std::function<bool()>& done) {
    std::vector<char> command(commandLine.begin(), commandLine.end());
    command.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start " << commandLine << ": " << GetLastError();
        return false;
    }
    for (DWORD waited = 0; !done(); waited += UNIX_SIDE_POLL_MS) {
        if (waited >= UNIX_SIDE_WAIT_LIMIT_MS) {
            ADD_FAILURE() << commandLine << " did not take effect";
            return false;
        }
        Sleep(UNIX_SIDE_POLL_MS);
    }
    return true;
}

bool RemoveOnUnixSide(const std::string& windowsPath) {
    return RunUnixProgramUntil("Z:\\bin\\rm -rf \"" + UnixPath(windowsPath) + "\"",
                               [&] { return !Exists(windowsPath); });
}

class DeleteTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A link or an over-long name that a failed run left behind is beyond the Windows side,
        // which would follow the link; the Unix side clears them before the directory is made.
        const char* fixtures = getenv("DROVEX_FIXTURES");
        ASSERT_NE(fixtures, nullptr);
        const std::string expected =
            WindowsPath(fixtures) + "\\scratch\\" + CurrentTestName() + "\\";
        ASSERT_EQ(expected.substr(0, 2), "Z:") << "scratch directories lie on Wine's Z: drive";
        if (Exists(expected)) {
            ASSERT_TRUE(RemoveOnUnixSide(expected));
        }
        scratch = MakeScratchDirectory(CurrentTestName());
        ASSERT_EQ(scratch, expected);
        tree = scratch + "tree\\";
        MakeDirectory(tree);
        MarkErrorStateUntouched();
    }

    std::string scratch;
    std::string tree;
};

TEST_F(DeleteTreeTest, RemovesProtectedFilesAndDotNamedDirectories) {
    struct Member {
        std::string path;
        DWORD attributes;
        bool directory;
    };
    const Member members[] = {
        {"plain.txt", FILE_ATTRIBUTE_NORMAL, false},
        {"readonly.txt", FILE_ATTRIBUTE_READONLY, false},
        {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, false},
        {"all.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
        {"..x", FILE_ATTRIBUTE_NORMAL, true},
        {"..x\\inner.txt", FILE_ATTRIBUTE_READONLY, false},
        {".y", FILE_ATTRIBUTE_HIDDEN, true},
        {".y\\..z", FILE_ATTRIBUTE_NORMAL, true},
        {".y\\..z\\deep.txt", FILE_ATTRIBUTE_HIDDEN, false},
        {"noext", FILE_ATTRIBUTE_NORMAL, false},
        {"empty", FILE_ATTRIBUTE_HIDDEN, true},
    };
    for (const Member& member : members) {
        std::string path = tree + member.path;
        if (member.directory) {
            MakeDirectory(path);
        } else {
            MakeFile(path);
        }
    }
    // Attributes last, so read-only directories do not stand in the way of their filling.
    for (const Member& member : members) {
        std::string path = tree + member.path;
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), member.attributes)) << member.path;
        if (member.attributes != FILE_ATTRIBUTE_NORMAL) {
            ASSERT_EQ(Attributes(path) & member.attributes, member.attributes) << member.path;
        }
    }
    EXPECT_EQ(DeleteTree(tree.c_str()), 1);
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(ListNames(scratch).empty());
    ExpectErrorStateUntouched();
}

// A file opened without sharing, so it cannot be deleted while the handle is open.
HANDLE LockFile(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD WINAPI ReleaseLockSoon(void* handle) {
    Sleep(BRIEF_LOCK_MS);
    CloseHandle((HANDLE)handle);
    return 0;
}

TEST_F(DeleteTreeTest, LockReleasedDuringThePauseIsOvercomeByTheRetry) {
    MakeFile(tree + "locked.txt");
    MakeFile(tree + "other.txt");
    HANDLE lock = LockFile(tree + "locked.txt");
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    ASSERT_FALSE(DeleteFileA((tree + "locked.txt").c_str())) << "the lock does not hold";
    HANDLE releaser = CreateThread(nullptr, 0, ReleaseLockSoon, lock, 0, nullptr);
    ASSERT_NE(releaser, (HANDLE) nullptr);
    EXPECT_EQ(DeleteTree(tree.c_str()), 1);
    WaitForSingleObject(releaser, INFINITE);
    CloseHandle(releaser);
    EXPECT_FALSE(Exists(tree));
    ExpectErrorStateUntouched();
}

TEST_F(DeleteTreeTest, FileLockedThroughoutLeavesItsDirectoryAndTheRestGoes) {
    MakeFile(tree + "a.txt");
    MakeFile(tree + "locked.txt", "kept");
    MakeFile(tree + "z.txt");
    MakeDirectory(tree + "sub");
    MakeFile(tree + "sub\\b.txt");
    HANDLE lock = LockFile(tree + "locked.txt");
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    const int result = DeleteTree(tree.c_str());
    CloseHandle(lock);
    EXPECT_EQ(result, 0);
    // The directory's removal fails after the file's, so it is the last failure recorded.
    ExpectErrorState(ERROR_DIR_NOT_EMPTY, tree);
    EXPECT_EQ(ListNames(tree), std::vector<std::string>{"locked.txt"});
    EXPECT_EQ(ReadText(tree + "locked.txt"), "kept");
}

TEST_F(DeleteTreeTest, MissingDirectoryFailsWithTheRemovalCode) {
    const std::string missing = scratch + "missing\\";
    SetLastError(0);
    ASSERT_FALSE(RemoveDirectoryA(missing.c_str()));
    const DWORD expected = GetLastError();
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(DeleteTree(missing.c_str()), 0);
    ExpectErrorState((int32_t)expected, missing);
}

TEST_F(DeleteTreeTest, PathBeyondTheBufferFailsBeforeDeletingAnything) {
    MakeFile(tree + "kept.txt");
    // The directory alone fits, but not with the enumeration pattern appended; longer ones
    // do not fit at all.
    const size_t lengths[] = {PATH_BUFFER_SIZE - 2, PATH_BUFFER_SIZE, 2 * PATH_BUFFER_SIZE};
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        std::string directory = PadPath(tree + "x", length - 1) + "\\";
        ASSERT_EQ(directory.size(), length);
        MarkErrorStateUntouched();
        EXPECT_EQ(DeleteTree(directory.c_str()), 0);
        ExpectErrorState(ERROR_FILENAME_EXCED_RANGE, FittingPrefix(directory));
    }
    EXPECT_EQ(ListNames(tree), std::vector<std::string>{"kept.txt"});
}

TEST_F(DeleteTreeTest, EntryBeyondTheBufferIsLeftInPlace) {
    // The directory fits with its pattern, the entry's path does not; the Unix side makes it.
    const std::string directory = PadPath(tree + "x", PATH_BUFFER_SIZE - 11) + "\\";
    const std::string entry = "twenty-byte-name.txt";
    MakeDirectory(directory);
    ASSERT_TRUE(
        RunUnixProgramUntil("Z:\\usr\\bin\\touch \"" + UnixPath(directory + entry) + "\"", [&] {
            return ListNames(directory) == std::vector<std::string>{entry};
        }));
    EXPECT_EQ(DeleteTree(directory.c_str()), 0);
    // Its own failure is followed by that of the directory, which it keeps from going.
    ExpectErrorState(ERROR_DIR_NOT_EMPTY, directory);
    EXPECT_EQ(ListNames(directory), std::vector<std::string>{entry});
    EXPECT_TRUE(RemoveOnUnixSide(directory + entry));
}

TEST_F(DeleteTreeTest, DirectoryLinkIsNeverFollowedOutOfTheTree) {
    const std::string target = scratch + "target\\";
    MakeDirectory(target);
    MakeFile(target + "keep.txt", "outside");
    MakeDirectory(target + "sub");
    MakeFile(target + "sub\\deep.txt", "deeper");
    MakeFile(tree + "inside.txt");
    const std::string link = tree + "link";
    // Wine reports a symbolic link to a directory as a directory that is a reparse point.
    const DWORD linkAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    ASSERT_TRUE(RunUnixProgramUntil("Z:\\bin\\ln -s \"" + UnixPath(target) + "\" \"" +
                                        UnixPath(link) + "\"",
                                    [&] { return Exists(link); }));
    ASSERT_EQ(Attributes(link) & linkAttributes, linkAttributes);

    const int result = DeleteTree(tree.c_str());

    EXPECT_EQ(ReadText(target + "keep.txt"), "outside");
    EXPECT_EQ(ReadText(target + "sub\\deep.txt"), "deeper");
    EXPECT_FALSE(Exists(tree + "inside.txt"));
    // The link itself either went with the tree, or it remained and the result says so.
    if (Exists(link)) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(std::string(errorState.errorName), tree);
        EXPECT_EQ(ListNames(tree), std::vector<std::string>{"link"});
        EXPECT_TRUE(RemoveOnUnixSide(link));
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(Exists(tree));
        ExpectErrorStateUntouched();
    }
}

TEST_F(TempNameTest, NegativeCounterKeepsItsMinusSign) {
    // The counter wraps past the largest value into the negative ones.
    const int32_t saved = tempNameCounter;
    for (const TempVariant& variant : TEMP_VARIANTS) {
        SCOPED_TRACE(variant.label);
        tempNameCounter = -1;
        GuardedName name;
        ASSERT_EQ(variant.create(TEMP_NAME_STEM, name.bytes), 1) << GetLastError();
        EXPECT_EQ(name.Text(), scratch + "KVB-1");
        EXPECT_EQ(tempNameCounter, 0);
        EXPECT_TRUE(Exists(name.Text()));
        EXPECT_TRUE(name.CanaryIntact());
        ASSERT_TRUE(variant.makesDirectory ? RemoveDirectoryA(name.Text().c_str())
                                           : DeleteFileA(name.Text().c_str()));
    }
    tempNameCounter = saved;
    ExpectErrorStateUntouched();
}

} // namespace
