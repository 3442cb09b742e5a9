// The progress dialog: it shows the target directory, starts the worker thread that runs the
// extraction and fills in member name and counter, turns Cancel into a request the worker
// sees before its next member, and ends only after the worker thread has ended.
#include <windows.h>

#include "progress_dialog.h"

#include "center_dialog.h"
#include "../extract/extraction_run.h"
#include "../run/error_record.h"
#include "../run/process_state.h"
#include "../resources/resource_ids.h"
#include "stub_string.h"
#include "../run/interface_calls.h"

static ExtractionJob* JobOf(HWND dialog) {
    return (ExtractionJob*)DialogRecord(dialog);
}

static void StartWorker(HWND dialog, ExtractionJob* job) {
    StartDialog(dialog, (LONG_PTR)job, WITH_STUB_ICON);
    SetDlgItemTextA(dialog, IDC_TARGET_DIRECTORY, job->context->targetDirectory);
    job->progressWindow = dialog;
    SECURITY_ATTRIBUTES security;
    security.nLength = sizeof(SECURITY_ATTRIBUTES);
    security.lpSecurityDescriptor = 0;
    security.bInheritHandle = TRUE;
    DWORD threadId;
    job->workerThread = CreateThread(&security, 0, RunExtraction, job, 0, &threadId);
    if (job->workerThread == 0) {
        RecordLastErrorOr(ERROR_CAN_NOT_COMPLETE);
        EndDialog(dialog, EXTRACTION_NOT_STARTED);
    }
}

static void RequestCancel(ExtractionJob* job, HWND button) {
    char text[STRING_BUFFER_SIZE];
    LoadStubString(IDS_CANCELLING, text);
    InterlockedExchange(&job->cancelRequested, 1);
    SetWindowTextA(button, text);
    EnableWindow(button, FALSE);
}

static INT_PTR EndRun(HWND dialog, LPARAM result) {
    ExtractionJob* job = JobOf(dialog);
    if (job->workerThread != 0) {
        WaitForSingleObject(job->workerThread, INFINITE);
    }
    return EndDialog(dialog, result);
}

static INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        StartWorker(dialog, (ExtractionJob*)lParam);
        return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDCANCEL) {
            return 0;
        }
        RequestCancel(JobOf(dialog), (HWND)lParam);
        return 1;
    case WM_EXTRACTION_DONE:
        return EndRun(dialog, lParam);
    case WM_DESTROY: {
        ExtractionJob* job = JobOf(dialog);
        if (job != 0 && job->workerThread != 0) {
            CloseHandle(job->workerThread);
        }
        return 1;
    }
    }
    return 0;
}

int ExtractArchive(HWND owner, RunContext* context, int interactive) {
    ExtractionJob job = {};
    job.context = context;
    if (interactive) {
        // The window library is bound: an interactive run binds it before its first window.
        SetLastError(ERROR_SUCCESS);
        INT_PTR result = DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_PROGRESS), owner,
                                         ProgressDialogProc, (LPARAM)&job);
        // A cancelled run also ends the dialog with -1; a dialog that never reached its
        // start-up, where it notes its window, could not be created, which is no
        // cancellation: the user never saw it.
        if (result == -1 && job.progressWindow == 0) {
            RecordLastErrorOr(ERROR_CAN_NOT_COMPLETE);
            return EXTRACTION_NOT_STARTED;
        }
        return (int)result;
    }
    return (int)RunExtraction(&job);
}
