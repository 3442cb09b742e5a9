// The run's one record, owned by StubMain and handed by pointer to every step of the run,
// and the outcome and exit codes the run ends with.
#pragma once

#include <stdint.h>

#include "../archive/archive_records.h"

struct RunContext {
    int32_t installMode;
    char targetDirectory[PATH_BUFFER_SIZE];
    ArchiveReader* reader;
    char commandPassword[PASSWORD_FIELD_SIZE];
};

// Outcomes 100..106 double as the string ids of the final messages.
const int32_t OUTCOME_SUCCESS = 100;
const int32_t OUTCOME_BROKEN = 101;
const int32_t OUTCOME_INVALID_OPTION = 102;
const int32_t OUTCOME_EXTRACTION_FAILED = 103;
const int32_t OUTCOME_INSTALLER_FAILED = 104;
const int32_t OUTCOME_DELETION_FAILED = 105;
const int32_t OUTCOME_PASSWORD_REFUSED = 106;
const int32_t OUTCOME_CANCELLED = -1;

const int32_t EXIT_STARTUP_FAILURE = -2;

// The exit code of an outcome: outcome - 100 for 100..106, the outcome itself below 100.
inline int32_t ExitCodeFromOutcome(int32_t outcome) {
    return outcome < OUTCOME_SUCCESS ? outcome : outcome - OUTCOME_SUCCESS;
}
