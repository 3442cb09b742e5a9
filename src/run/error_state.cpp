// The one ErrorState of the process.
#include "error_state.h"

ErrorState errorState;
