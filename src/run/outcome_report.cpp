// Composing and showing the final message of a run from the outcome and ErrorState.
#include <windows.h>

#include "outcome_report.h"

#include "error_state.h"
#include "run_context.h"
#include "../resources/resource_ids.h"
#include "../ui/stub_string.h"
#include "interface_calls.h"

// The LZ expansion errors -8..-1 have texts of their own at 200 - code.
const int32_t LZ_ERROR_LOWEST = -8;
const UINT LZ_TEXT_BASE = 200;
// A system text may refer to inserts %1 to %99; the formatter reads one argument for each
// insert it meets, so every one of them is given, each the error name.
const unsigned FORMAT_INSERT_COUNT = 99;

UINT ComposeOutcomeMessage(int32_t outcome, char* message) {
    int32_t code = errorState.errorCode;
    const char* name = errorState.errorName;
    char* systemText = 0;
    DWORD systemLength = 0;
    if (code > 0) {
        DWORD_PTR arguments[FORMAT_INSERT_COUNT];
        for (unsigned i = 0; i < FORMAT_INSERT_COUNT; ++i) {
            arguments[i] = (DWORD_PTR)name;
        }
        systemLength = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                      0, (DWORD)code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      (LPSTR)&systemText, 0, (va_list*)arguments);
    }
    // LoadStubString zeroes the whole buffer before it loads; without a load the text is empty.
    char fallbackText[STRING_BUFFER_SIZE];
    fallbackText[0] = 0;
    const char* errorText = fallbackText;
    if (systemLength != 0 && systemText != 0) {
        errorText = systemText;
    } else if (code >= LZ_ERROR_LOWEST && code < 0) {
        LoadStubString(LZ_TEXT_BASE - code, fallbackText);
    }
    char format[STRING_BUFFER_SIZE];
    LoadStubString((UINT)outcome, format);
    wsprintfA(message, format, code, errorText, name);
    if (systemText != 0) {
        LocalFree(systemText);
    }
    return outcome == OUTCOME_SUCCESS ? MB_OK : MB_OK | MB_ICONERROR;
}

// Called once, yet kept out of line: inlined into the run sequence it makes the stub larger.
__attribute__((noinline)) int ReportOutcome(int32_t outcome) {
    if (outcome < OUTCOME_SUCCESS || outcome > OUTCOME_PASSWORD_REFUSED) {
        return 0;
    }
    // Without the window library there is no box to show; the exit code still tells.
    if (!BindInterfaceCalls()) {
        return 0;
    }
    char message[MESSAGE_BUFFER_SIZE];
    UINT style = ComposeOutcomeMessage(outcome, message);
    char caption[STRING_BUFFER_SIZE];
    LoadStubString(IDS_CAPTION, caption);
    return MessageBoxA(0, message, caption, style);
}
