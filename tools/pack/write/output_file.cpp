// Creating, committing and discarding the temporary output file.
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

#include "base/file_handle.h"
#include "base/pack_failure.h"

namespace {

const char TEMPORARY_SUFFIX[] = ".partial-XXXXXX";
const size_t TEMPORARY_PATH_SIZE = 4096;
const int INTERRUPTING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
const size_t COPY_BUFFER_SIZE = 64 * 1024;

// The temporary file that an interrupting signal removes; empty when there is none. Only the
// signal handler reads it, and it is written with those signals blocked.
char pendingPath[TEMPORARY_PATH_SIZE];

// Runs as a signal handler, so it keeps to calls permitted there: unlink, signal and raise. For
// the same reason the path is a plain array and not a std::string.
void RemovePendingAndExit(int signalNumber) {
    if (pendingPath[0] != 0) {
        unlink(pendingPath);
    }
    // Ending by the same signal tells the parent how the run ended.
    std::signal(signalNumber, SIG_DFL);
    // The signal is blocked while its handler runs, so the default action follows once the handler
    // returns.
    raise(signalNumber);
}

void InstallSignalHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemovePendingAndExit;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : INTERRUPTING_SIGNALS) {
        // Holds back the other interrupting signals during the handler, so a second one cannot
        // enter it halfway.
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (int signalNumber : INTERRUPTING_SIGNALS) {
        struct sigaction previous;
        // A signal that the caller had ignored (nohup) stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

// Blocks the interrupting signals while the pending path and the file it names change together.
void BlockSignals(sigset_t* previous) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signalNumber : INTERRUPTING_SIGNALS) {
        sigaddset(&blocked, signalNumber);
    }
    // The caller gets the earlier mask, so restoring it does not unblock a signal that was already
    // blocked before.
    pthread_sigmask(SIG_BLOCK, &blocked, previous);
}

void RestoreSignals(const sigset_t* previous) {
    pthread_sigmask(SIG_SETMASK, previous, nullptr);
}

void CopyToStandardOutput(FILE* file) {
    if (std::fflush(file) != 0) {
        FailWithSystemError("cannot write the output for standard output");
    }
    SeekTo(file, 0, "the output for standard output");
    std::vector<unsigned char> chunk(COPY_BUFFER_SIZE);
    size_t got = 0;
    // fread returns 0 both at the end and on an error; the ferror check after the loop tells them
    // apart.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        if (std::fwrite(chunk.data(), 1, got, stdout) != got) {
            FailWithSystemError("cannot write to standard output");
        }
    }
    if (std::ferror(file)) {
        FailWithSystemError("cannot read back the output for standard output");
    }
    // The last bytes may still sit in stdout's buffer, so a write error can show only here.
    if (std::fflush(stdout) != 0) {
        FailWithSystemError("cannot write to standard output");
    }
}

} // namespace

OutputFile CreateOutputFile(const std::string& finalPath, mode_t permissions) {
    OutputFile output;
    output.finalPath = finalPath;
    if (finalPath == STANDARD_OUTPUT_NAME) {
        // temporaryPath stays empty for standard output, so DiscardOutputFile closes the file and
        // unlinks nothing.
        output.file = OpenScratchFile().release();
        return output;
    }
    std::string pattern = finalPath + TEMPORARY_SUFFIX;
    // pendingPath has to hold the name with its closing zero, so 4095 bytes is the longest pattern
    // accepted.
    if (pattern.size() >= TEMPORARY_PATH_SIZE) {
        Fail("the output path " + Quote(finalPath) + " is too long");
    }
    // mkstemp replaces the X's in place, so it needs a writable copy that ends in a zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    InstallSignalHandlers();
    sigset_t previous;
    // Without the block, a signal between mkstemp and the copy would leave a file whose name the
    // handler does not know yet.
    BlockSignals(&previous);
    int descriptor = mkstemp(name.data());
    int createError = errno;
    if (descriptor >= 0) {
        std::memcpy(pendingPath, name.data(), name.size());
    }
    RestoreSignals(&previous);
    if (descriptor < 0) {
        errno = createError;
        FailWithSystemError("cannot create the output beside " + Quote(finalPath));
    }
    output.temporaryPath = name.data();
    // mkstemp creates the file for its owner alone, so the wanted permissions are set here; fchmod
    // does not apply the umask.
    if (fchmod(descriptor, permissions) != 0 ||
        (output.file = fdopen(descriptor, "w+b")) == nullptr) {
        close(descriptor);
        unlink(output.temporaryPath.c_str());
        FailWithSystemError("cannot prepare the output " + Quote(finalPath));
    }
    return output;
}

void CommitOutputFile(OutputFile* output) {
    if (output->finalPath == STANDARD_OUTPUT_NAME) {
        // The handle takes the file over from output, so it is closed even when the copy throws.
        FileHandle file(output->file);
        output->file = nullptr;
        CopyToStandardOutput(file.get());
        return;
    }
    FILE* file = output->file;
    // Cleared before fclose, which ends the FILE even when it fails, so DiscardOutputFile cannot
    // close it a second time.
    output->file = nullptr;
    bool flushed = std::fflush(file) == 0;
    int flushError = errno;
    bool closed = std::fclose(file) == 0;
    if (!flushed || !closed) {
        // The failed flush came first, so its errno is reported and not what fclose left behind.
        if (!flushed) {
            errno = flushError;
        }
        FailWithSystemError("cannot write " + Quote(output->finalPath));
    }
    sigset_t previous;
    // The rename and the clearing of pendingPath belong together: once renamed, the file is no
    // longer the handler's to remove. Both names lie in one directory, so the rename replaces an
    // existing output in one step.
    BlockSignals(&previous);
    bool renamed = std::rename(output->temporaryPath.c_str(), output->finalPath.c_str()) == 0;
    int renameError = errno;
    if (renamed) {
        pendingPath[0] = 0;
    }
    RestoreSignals(&previous);
    if (!renamed) {
        errno = renameError;
        FailWithSystemError("cannot rename the output to " + Quote(output->finalPath));
    }
    output->temporaryPath.clear();
}

// Works at whatever stage the output is: an open file is closed, a temporary name still present is
// unlinked, and both fields are cleared, so a second call does nothing.
void DiscardOutputFile(OutputFile* output) {
    if (output->file != nullptr) {
        std::fclose(output->file);
        output->file = nullptr;
    }
    if (!output->temporaryPath.empty()) {
        sigset_t previous;
        BlockSignals(&previous);
        unlink(output->temporaryPath.c_str());
        pendingPath[0] = 0;
        RestoreSignals(&previous);
        output->temporaryPath.clear();
    }
}
