// The final message of each outcome: the composed text from the string table, the system's
// error text with the name as each of its inserts, the LZ texts, and the box style.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "resources/resource_ids.h"
#include "run/error_state.h"
#include "run/outcome_report.h"
#include "run/run_context.h"
#include "run/interface_calls.h"

namespace {

// The expected system text comes from the running system itself, so the table holds no wording
// that a language or Windows version could change. A code without a text leaves the pointer null
// and gives an empty string.
std::string SystemText(DWORD code, const char* name) {
    char* text = nullptr;
    // One entry serves only texts with no insert beyond %1. A text with %2 would make
    // FormatMessageA read past the array, so such codes go through RawSystemText and WithInserts.
    DWORD_PTR arguments[1] = {(DWORD_PTR)name};
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer through the cast
    // argument, which is why LocalFree must follow once the text is copied.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_ARGUMENT_ARRAY,
                   nullptr, code, 0x0400, (LPSTR)&text, 0, (va_list*)arguments);
    std::string result = text != nullptr ? text : "";
    LocalFree(text);
    return result;
}

// The error state is global and outlives a test, so code and name are set together before each
// Compose. lstrcpynA cuts a long name to the field and still terminates it.
void SetErrorState(int32_t code, const char* name) {
    errorState.errorCode = code;
    lstrcpynA(errorState.errorName, name, sizeof errorState.errorName);
}

// The run sequence binds the window library before it composes a message.
std::string Compose(int32_t outcome, UINT* style) {
    // ASSERT_TRUE cannot stand in a function that returns a value, so a failed bind is recorded
    // and the run goes on.
    EXPECT_TRUE(BindInterfaceCalls());
    char message[MESSAGE_BUFFER_SIZE];
    // With no zero byte left in the buffer, a message that lacked its own terminator would show
    // trailing x's.
    memset(message, 'x', sizeof message);
    *style = ComposeOutcomeMessage(outcome, message);
    return message;
}

TEST(OutcomeMessage, Table) {
    std::string fileText = SystemText(ERROR_FILE_NOT_FOUND, "C:\\out\\a.txt");
    // An empty text here would let the code 2 row pass without any system text in the message.
    ASSERT_FALSE(fileText.empty());
    struct Case {
        int32_t outcome;
        int32_t code;
        const char* name;
        std::string text;
        UINT style;
    } cases[] = {
        {100, 0, "", "Expansion successful.", MB_OK},
        {100, 5, "left over", "Expansion successful.", MB_OK},
        {101, 5, "name", "This file is broken.", MB_OK | MB_ICONERROR},
        {102, 87, "name", "Specified option is invalid.", MB_OK | MB_ICONERROR},
        {106, -3, "name", "Invalid password.", MB_OK | MB_ICONERROR},
        {103, 2, "C:\\out\\a.txt", "Expansion unsuccessful.(2)\n" + fileText + "C:\\out\\a.txt",
         MB_OK | MB_ICONERROR},
        {103, 0, "", "Expansion unsuccessful.(0)\n", MB_OK | MB_ICONERROR},
        {103, 0, "earlier name", "Expansion unsuccessful.(0)\nearlier name", MB_OK | MB_ICONERROR},
        {103, -3, "C:\\out\\b.txt",
         "Expansion unsuccessful.(-3)\nThe source file format is invalid.C:\\out\\b.txt",
         MB_OK | MB_ICONERROR},
        {103, -1, "n", "Expansion unsuccessful.(-1)\nThe input file is invalid.n",
         MB_OK | MB_ICONERROR},
        {103, -8, "n",
         "Expansion unsuccessful.(-8)\nThe file is compressed with an unrecognized compression "
         "algorithm.n",
         MB_OK | MB_ICONERROR},
        {103, -9, "n", "Expansion unsuccessful.(-9)\nn", MB_OK | MB_ICONERROR},
        {104, 2, "setup.exe",
         "Failed in starting the installer.(2)\n" + SystemText(2, "setup.exe") + "setup.exe",
         MB_OK | MB_ICONERROR},
        {105, 32, "C:\\temp\\KVB0\\",
         "Failed in deleting  the file.(32)\n" + SystemText(32, "C:\\temp\\KVB0\\") +
             "C:\\temp\\KVB0\\",
         MB_OK | MB_ICONERROR},
    };
    for (const Case& c : cases) {
        SetErrorState(c.code, c.name);
        UINT style = 0;
        // Compose also fills the style, so this check has to run before the next one.
        EXPECT_EQ(Compose(c.outcome, &style), c.text) << c.outcome << " " << c.code;
        EXPECT_EQ(style, c.style) << c.outcome;
    }
}

TEST(OutcomeMessage, SystemTextEndsInALineBreakSoTheNameStandsAlone) {
    SetErrorState(ERROR_ACCESS_DENIED, "C:\\locked.txt");
    UINT style;
    std::string text = Compose(103, &style);
    // The system text may hold the name as an insert too, so the search runs from the end to find
    // the appended one.
    size_t name = text.rfind("C:\\locked.txt");
    ASSERT_NE(name, std::string::npos);
    // Keeps the index name - 1 below from wrapping around at 0.
    ASSERT_GT(name, 0u);
    EXPECT_EQ(text[name - 1], '\n');
}

TEST(OutcomeMessage, ACodeWithoutSystemTextShowsTheCodeAlone) {
    // 0x7FFFFF00 is 2147483392 in decimal. With no text found, the name follows the line break
    // directly.
    SetErrorState(0x7FFFFF00, "n");
    UINT style;
    EXPECT_EQ(Compose(103, &style), "Expansion unsuccessful.(2147483392)\nn");
}

// The system's text with its inserts as they stand ("%1", "%2").
std::string RawSystemText(DWORD code) {
    char* text = nullptr;
    // IGNORE_INSERTS leaves the inserts unfilled, so no argument array is needed.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0x0400, (LPSTR)&text, 0, nullptr);
    std::string result = text != nullptr ? text : "";
    LocalFree(text);
    return result;
}

// Every plain insert %1..%99 of the text replaced by the name.
std::string WithInserts(const std::string& text, const std::string& name) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            ++i;
            // A second digit belongs to the same insert: "%12" gives the name once, not the name
            // and a "2". "%0" or a lone "%" is copied as it stands.
            if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
                ++i;
            }
            out += name;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(OutcomeMessage, ASystemTextWithSeveralInsertsGivesTheNameToEach) {
    // Code 317's text refers to a second insert, which a one-entry argument array lacks.
    const DWORD code = ERROR_MR_MID_NOT_FOUND;
    const std::string raw = RawSystemText(code);
    // Without a second insert in the text, the comparison below would prove nothing about filling
    // more than one.
    ASSERT_NE(raw.find("%2"), std::string::npos) << raw;
    const char name[] = "C:\\out\\member.txt";
    SetErrorState((int32_t)code, name);
    UINT style = 0;
    EXPECT_EQ(Compose(103, &style),
              "Expansion unsuccessful.(317)\n" + WithInserts(raw, name) + name);
    EXPECT_EQ(style, (UINT)(MB_OK | MB_ICONERROR));
}

TEST(OutcomeMessage, AnObjectInTheWayShowsItsPath) {
    SetErrorState(ERROR_ALREADY_EXISTS, "C:\\out\\docs");
    UINT style = 0;
    // The empty name makes this the bare text, so the comparison holds only while the text for 183
    // has no insert.
    std::string text = SystemText(ERROR_ALREADY_EXISTS, "");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(Compose(103, &style), "Expansion unsuccessful.(183)\n" + text + "C:\\out\\docs");
}

TEST(OutcomeMessage, OutcomesOutsideTheMessagesShowNothing) {
    // The table above uses outcomes 100 to 106, so 99 and 107 are the nearest values outside on
    // either side.
    EXPECT_EQ(ReportOutcome(-1), 0);
    EXPECT_EQ(ReportOutcome(107), 0);
    EXPECT_EQ(ReportOutcome(99), 0);
}

} // namespace
