// The module instance and archive offset of the process.
#include "process_state.h"

HINSTANCE moduleInstance;
DWORD archiveOffset;
