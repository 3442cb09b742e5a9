// Ids of the stub's resources and dialog controls, and the sizes of the buffers that
// resource strings and messages are loaded and formatted into. Included by the resource
// script as well as by the code.
#pragma once

// String table.
#define IDS_STUB_SIZE 1
#define IDS_MAGIC 2
#define IDS_CAPTION 3
#define IDS_PASSWORD_WRONG 4
#define IDS_BROWSE_TITLE 5
#define IDS_PROGRESS_FORMAT 6
#define IDS_CANCELLING 7
#define IDS_FILE_COUNT_WORD 8
#define IDS_TOTAL_WORDS 9
#define IDS_OUTCOME_SUCCESS 100
#define IDS_OUTCOME_BROKEN 101
#define IDS_OUTCOME_INVALID_OPTION 102
#define IDS_OUTCOME_EXTRACTION_FAILED 103
#define IDS_OUTCOME_INSTALLER_FAILED 104
#define IDS_OUTCOME_DELETION_FAILED 105
#define IDS_OUTCOME_PASSWORD_REFUSED 106
#define IDS_LZ_BAD_IN_HANDLE 201
#define IDS_LZ_BAD_OUT_HANDLE 202
#define IDS_LZ_READ 203
#define IDS_LZ_WRITE 204
#define IDS_LZ_GLOBAL_ALLOC 205
#define IDS_LZ_GLOBAL_LOCK 206
#define IDS_LZ_BAD_VALUE 207
#define IDS_LZ_UNKNOWN_ALGORITHM 208

// Dialog templates and the icon group.
#define IDD_MAIN 103
#define IDD_PROGRESS 105
#define IDD_REPLACE 108
#define IDI_STUB 113
#define IDD_PASSWORD 115

// The mark of a packed file whose install run ends with the installer's exit code: a
// resource of type RT_RCDATA that the archive builder writes (--installer-exit-code); the stub
// looks only at whether it is there.
#define IDR_INSTALLER_EXIT_CODE 1

// Controls of the main dialog.
#define IDC_SHOW_INFORMATION 1016
#define IDC_SHOW_LIST 1017
#define IDC_PRODUCT_LINE 1021
#define IDC_INSTALL 1022
#define IDC_VERSION_LINE 1024
#define IDC_TEXT_AREA 1026

// Controls of the progress dialog.
#define IDC_MEMBER_NAME 1031
#define IDC_TARGET_DIRECTORY 1032
#define IDC_PROGRESS_TEXT 1033

// Controls of the replace confirmation.
#define IDC_YES_TO_ALL 1036
#define IDC_REPLACE_PATH 1037
#define IDC_EXISTING_FILE 1046
#define IDC_MEMBER_FILE 1047

// Controls of the password prompt.
#define IDC_PASSWORD_ENTRY 1049
#define IDC_PASSWORD_ICON 1050

#ifndef RC_INVOKED
// Resource strings are loaded into zero-filled buffers of this size, so a missing string
// reads as empty; messages are formatted into buffers of the platform's wsprintf limit.
const unsigned STRING_BUFFER_SIZE = 520;
const unsigned MESSAGE_BUFFER_SIZE = 1024;
#endif
