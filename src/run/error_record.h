// Recording the platform's last error in ErrorState, as every failing step does.
#pragma once

#include <windows.h>

// errorCode becomes the code and errorName the name.
void RecordError(DWORD code, const char* name);
// errorCode becomes the system's last error code; errorName stays as it is.
void RecordLastError();
// errorCode becomes the system's last error code, or the fallback when the platform reports
// none; errorName stays as it is.
void RecordLastErrorOr(DWORD fallback);
// errorCode becomes the system's last error code, or the fallback when the platform reports
// none (a call that failed without saying why); errorName becomes the name.
void RecordLastErrorFor(const char* name, DWORD fallback);
