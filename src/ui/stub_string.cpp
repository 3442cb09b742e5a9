// Resource strings come from the stub's own module into a buffer zeroed first; one routine
// serves every text, so the zeroing and the call are not repeated at each place of use.
#include <windows.h>

#include "stub_string.h"

#include "../resources/resource_ids.h"
#include "../run/process_state.h"
#include "../run/interface_calls.h"

void LoadStubString(UINT id, char* buffer) {
    for (unsigned i = 0; i < STRING_BUFFER_SIZE; ++i) {
        buffer[i] = 0;
    }
    LoadStringA(moduleInstance, id, buffer, STRING_BUFFER_SIZE);
}
