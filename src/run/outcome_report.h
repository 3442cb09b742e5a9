// The one message box that ends a run: the outcome's text with the system's error text and
// the name that ErrorState holds.
#pragma once

#include <windows.h>
#include <stdint.h>

// Shows the final message for outcomes 100..106; other values, and a run that cannot bind
// the window library, show nothing and give 0.
int ReportOutcome(int32_t outcome);
// The message text of an outcome of 100..106 into a MESSAGE_BUFFER_SIZE buffer, with the
// system's or the LZ library's text for errorCode and errorName; the message box style.
// The caller has bound the window library (BindInterfaceCalls).
UINT ComposeOutcomeMessage(int32_t outcome, char* message);
