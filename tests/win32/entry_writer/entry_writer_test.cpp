// The entry writer on members whose data runs past the end of the archive file: the read comes
// back short without a platform error, so the writer names the end of the file (38) itself,
// whatever an earlier call left as the last error, and leaves no file behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "extract/entry_writer.h"
#include "resources/resource_ids.h"
#include "run/error_state.h"
#include "run/outcome_report.h"
#include "run/run_context.h"
#include "run/interface_calls.h"
#include "test_support.h"

namespace {

const uint32_t ARCHIVE_FILE_SIZE = 50;
const uint64_t DATA_OFFSET = 10;
// More than the 40 bytes that lie behind the data offset.
const uint32_t CLAIMED_DATA_SIZE = 100;
const uint64_t SOME_TIME_STAMP = 0x01D0000000000000ull;

std::string CurrentTestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The run sequence binds the window library before it composes a message.
std::string ComposeExtractionMessage() {
    EXPECT_TRUE(BindInterfaceCalls());
    char message[MESSAGE_BUFFER_SIZE];
    ComposeOutcomeMessage(OUTCOME_EXTRACTION_FAILED, message);
    return message;
}

TEST(WriteEntry, DataPastTheEndOfTheFileIsAShortReadAndLeavesNoFile) {
    struct Case {
        const char* label;
        uint32_t flags;
        uint32_t expandedSize;
    } cases[] = {
        {"stored", 0, 0},
        {"compressed", ENTRY_COMPRESSED, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string scratch = MakeScratchDirectory(CurrentTestName() + "." + c.label);
        std::string temporary = scratch + "temp\\";
        std::string target = scratch + "target\\";
        ASSERT_TRUE(CreateDirectoryA(temporary.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
        // The intermediate file of a compressed member goes to the temporary folder.
        SetEnvironmentVariableA("TMP", temporary.c_str());
        SetEnvironmentVariableA("TEMP", temporary.c_str());
        std::string archivePath = scratch + "archive.bin";
        WriteWholeFile(archivePath, std::vector<unsigned char>(ARCHIVE_FILE_SIZE, 'd'));
        HANDLE archive = CreateFileA(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(archive, INVALID_HANDLE_VALUE);

        CatalogEntry entry = {};
        lstrcpyA(entry.name, "member.txt");
        entry.timeStamp = SOME_TIME_STAMP;
        entry.packedSize = CLAIMED_DATA_SIZE;
        entry.expandedSize = c.expandedSize;
        entry.flags = c.flags;
        entry.dataOffset = DATA_OFFSET;
        std::string path = target + entry.name;
        errorState.errorCode = 0;
        SetLastError(ERROR_ACCESS_DENIED);
        EXPECT_EQ(WriteEntry(&entry, archive, path.c_str()), 0);
        CloseHandle(archive);

        EXPECT_EQ(errorState.errorCode, ERROR_HANDLE_EOF);
        EXPECT_EQ(std::string(errorState.errorName), path);
        std::string message = ComposeExtractionMessage();
        EXPECT_EQ(message.substr(0, message.find('\n') + 1), "Expansion unsuccessful.(38)\n")
            << message;
        EXPECT_EQ(ListNames(target), std::vector<std::string>{});
        EXPECT_EQ(ListNames(temporary), std::vector<std::string>{});
    }
}

} // namespace
