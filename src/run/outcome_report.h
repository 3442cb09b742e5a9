// The one message box that ends a run: the outcome's text with the system's error text and
// the name that ErrorState holds.
#pragma once

#include <stdint.h>

// Shows the final message for outcomes 100..106; other values show nothing and give 0.
int ReportOutcome(int32_t outcome);
