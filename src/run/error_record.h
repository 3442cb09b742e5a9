// Recording the platform's last error in ErrorState, as every failing step does.
#pragma once

// errorCode becomes the system's last error code; errorName stays as it is.
void RecordLastError();
