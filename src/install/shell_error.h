// The system error code behind the shell's own result of a failed launch, for when the shell
// leaves no last error.
#pragma once

#include <stdint.h>

// The system error code matching the shell's result (the hInstApp of a failed
// ShellExecuteExA); ERROR_BAD_EXE_FORMAT when the result names no better cause.
int32_t SystemErrorFromShellResult(uintptr_t shellResult);
