// The one place that turns the platform's last error into ErrorState's errorCode.
#include <windows.h>

#include "error_record.h"

#include "error_state.h"

void RecordLastError() {
    errorState.errorCode = (int32_t)GetLastError();
}
