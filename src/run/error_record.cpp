// The one place that turns the platform's last error into ErrorState's errorCode.
#include <windows.h>

#include "error_record.h"

#include "error_state.h"
#include "../archive/archive_layout.h"

void RecordError(DWORD code, const char* name) {
    errorState.errorCode = (int32_t)code;
    // A longer name is cut to PATH_BUFFER_SIZE - 1 characters and still ends with a zero.
    lstrcpynA(errorState.errorName, name, PATH_BUFFER_SIZE);
}

void RecordLastError() {
    errorState.errorCode = (int32_t)GetLastError();
}

void RecordLastErrorOr(DWORD fallback) {
    DWORD code = GetLastError();
    errorState.errorCode = (int32_t)(code != ERROR_SUCCESS ? code : fallback);
}

void RecordLastErrorFor(const char* name, DWORD fallback) {
    // Taken before RecordError copies the name, since that copy is another system call and could
    // change the last error.
    DWORD code = GetLastError();
    RecordError(code != ERROR_SUCCESS ? code : fallback, name);
}
