// The extraction run over the catalogue. The overwrite policy holds the last answer of the
// replace question: Yes to All (and every silent run) replaces without asking.
#include <windows.h>

#include "extraction_run.h"

#include "entry_writer.h"
#include "paths.h"
#include "../run/error_record.h"
#include "../run/error_state.h"
#include "../run/process_state.h"
#include "../resources/resource_ids.h"
#include "../ui/replace_dialog.h"
#include "../ui/stub_string.h"
#include "../run/interface_calls.h"

const int32_t ANSWER_YES = IDYES;
const int32_t ANSWER_NO = IDNO;
const int32_t ANSWER_CANCEL = IDCANCEL;
const int32_t ANSWER_YES_TO_ALL = IDC_YES_TO_ALL;
// A file gone as the question opens counts as Yes.
const int32_t ANSWER_NOT_FOUND = REPLACE_FILE_NOT_FOUND;

const LONG RESULT_DONE = 1;
const LONG RESULT_FAILED = 0;
const LONG RESULT_CANCELLED = -1;

// What the run does with one member.
enum MemberStep { STEP_WRITE, STEP_SKIP, STEP_FAIL, STEP_CANCEL, STEP_REPLACE };

static void ShowProgress(const ExtractionJob* job, const char* format, int32_t i, int32_t count,
                         const CatalogEntry* entry) {
    char text[STRING_BUFFER_SIZE];
    wsprintfA(text, format, count - i, count);
    SetDlgItemTextA(job->progressWindow, IDC_PROGRESS_TEXT, text);
    SetDlgItemTextA(job->progressWindow, IDC_MEMBER_NAME, entry->name);
}

// Target directory followed by the member's name; a path that does not fit in the platform's
// path size fails with the platform's code for it.
static int FormFullPath(const RunContext* context, const CatalogEntry* entry, char* path) {
    if (!JoinPath(path, context->targetDirectory, entry->name, NO_TEXT)) {
        RecordError(ERROR_FILENAME_EXCED_RANGE, entry->name);
        return 0;
    }
    return 1;
}

// An object of the other kind stands at the member's path: the platform's code for an
// object in the way, and that object's path.
static MemberStep FailInTheWay(const char* path) {
    RecordError(ERROR_ALREADY_EXISTS, path);
    return STEP_FAIL;
}

static int IsAnswer(int answer) {
    return answer == ANSWER_YES || answer == ANSWER_YES_TO_ALL || answer == ANSWER_NO ||
           answer == ANSWER_CANCEL || answer == ANSWER_NOT_FOUND;
}

// Asks about the existing file. A question that could not be asked (the dialog failed, or it
// ended with no answer of its own) fails the run there and leaves the file as it is.
static MemberStep AskAboutFile(const ExtractionJob* job, const CatalogEntry* entry,
                               const char* path, int32_t* policy) {
    SetLastError(ERROR_SUCCESS);
    int answer = ConfirmReplace(job->progressWindow, path, entry);
    if (!IsAnswer(answer)) {
        RecordLastErrorFor(path, ERROR_CAN_NOT_COMPLETE);
        return STEP_FAIL;
    }
    *policy = answer;
    if (answer == ANSWER_CANCEL) {
        return STEP_CANCEL;
    }
    return answer == ANSWER_NO ? STEP_SKIP : STEP_REPLACE;
}

// Makes room for the member. A link is removed as the link itself, never written through,
// and keeps its attributes: resetting them would reach what it points to. A file gets plain
// attributes first, so that a read-only one goes too. What cannot be removed fails the run
// with its cause, since the member would not be written in its place; what has gone
// meanwhile is no obstacle.
static MemberStep RemoveExisting(const char* path, DWORD attributes) {
    BOOL removed;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        removed =
            (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path) : DeleteFileA(path);
    } else {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        removed = DeleteFileA(path);
    }
    if (!removed) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            RecordLastErrorFor(path, ERROR_ALREADY_EXISTS);
            return STEP_FAIL;
        }
    }
    return STEP_WRITE;
}

// Decides from what stands at the path, the kind of member and the policy; may ask, and makes
// room for a member that replaces what stands there. A call of its own: merged into the run's
// loop, it would take more code than the call.
__attribute__((noinline)) static MemberStep
DecideStep(const ExtractionJob* job, const CatalogEntry* entry, const char* path, int32_t* policy) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return STEP_WRITE;
        }
        RecordError(error, entry->name);
        return STEP_FAIL;
    }
    int memberIsDirectory = (entry->flags & ENTRY_DIRECTORY) != 0;
    // A directory member keeps the directory at its path, a link to one too: that link is
    // followed like the links above a member, so a folder the user has moved to another disk
    // through a link stays there. A directory where a file member goes is in the way; a link
    // there is one object, like a file, that the question may replace.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (memberIsDirectory) {
            return STEP_SKIP;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            return FailInTheWay(path);
        }
    }
    MemberStep step = STEP_REPLACE;
    if (*policy != ANSWER_YES_TO_ALL) {
        step = memberIsDirectory ? FailInTheWay(path) : AskAboutFile(job, entry, path, policy);
    }
    return step == STEP_REPLACE ? RemoveExisting(path, attributes) : step;
}

DWORD WINAPI RunExtraction(LPVOID parameter) {
    ExtractionJob* job = (ExtractionJob*)parameter;
    RunContext* context = job->context;
    ArchiveReader* reader = context->reader;
    int32_t count = reader->header->entryCount;
    // Noted before the worker started, and the same for the whole run.
    HWND progressWindow = job->progressWindow;
    int32_t policy = progressWindow != 0 ? ANSWER_YES : ANSWER_YES_TO_ALL;
    LONG result = RESULT_DONE;
    int32_t handled = 0;
    // The counter's format is needed only where a progress window shows it.
    char format[STRING_BUFFER_SIZE];
    if (progressWindow != 0) {
        LoadStubString(IDS_PROGRESS_FORMAT, format);
    }

    for (int32_t i = 0; i < count; ++i) {
        if (InterlockedCompareExchange(&job->cancelRequested, 0, 0) != 0) {
            result = RESULT_CANCELLED;
            break;
        }
        const CatalogEntry* entry = &reader->catalogue[i];
        if (progressWindow != 0) {
            ShowProgress(job, format, i, count, entry);
        }
        char path[PATH_BUFFER_SIZE];
        if (!FormFullPath(context, entry, path)) {
            result = RESULT_FAILED;
            break;
        }
        MemberStep step = DecideStep(job, entry, path, &policy);
        if (step == STEP_WRITE && !WriteEntry(entry, reader->archiveHandle, path)) {
            step = STEP_FAIL;
        }
        if (step == STEP_FAIL) {
            result = RESULT_FAILED;
            break;
        }
        if (step == STEP_CANCEL) {
            result = RESULT_CANCELLED;
            break;
        }
        ++handled;
    }
    if (progressWindow != 0) {
        PostMessageA(progressWindow, WM_EXTRACTION_DONE, 0, (LPARAM)result);
    }
    return handled == count ? 1 : 0;
}
