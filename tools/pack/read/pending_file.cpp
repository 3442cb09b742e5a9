// The temporary file of the member being written, and the signal handlers that remove it.
// The handlers touch only what they may: a flag, a descriptor and a name set before the file
// is created, and unlinkat and raise.
#include "pending_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/pack_failure.h"

namespace {

const char PENDING_STEM[] = ".drovex-pack-";
const char PENDING_SUFFIX[] = ".part";
const mode_t FILE_MODE = 0666;
// Room for the stem, the process id, a counter and the suffix.
const size_t PENDING_NAME_SIZE = 64;
const int GUARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// What the handlers remove: set while a pending file may exist under the name.
volatile sig_atomic_t pendingActive = 0;
int pendingFolder = -1;
char pendingName[PENDING_NAME_SIZE];
unsigned long pendingCounter = 0;

extern "C" void RemovePendingFile(int signal) {
    if (pendingActive) {
        unlinkat(pendingFolder, pendingName, 0);
    }
    // The handler was reset to the default on entry and does not block its own signal, so
    // the run now ends as the signal ends it, with the status that tells so.
    raise(signal);
}

void ForgetPendingFile() {
    pendingActive = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void RememberPendingFile(int folder, const std::string& name) {
    ForgetPendingFile();
    std::memcpy(pendingName, name.c_str(), name.size() + 1);
    pendingFolder = folder;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingActive = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::string NextPendingName() {
    char name[PENDING_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s%ld-%lu%s", PENDING_STEM, (long)getpid(), ++pendingCounter,
                  PENDING_SUFFIX);
    return name;
}

void RemoveQuietly(PendingFile* pending) {
    if (pending->stream != nullptr) {
        std::fclose(pending->stream);
        pending->stream = nullptr;
    }
    if (!pending->name.empty()) {
        unlinkat(pending->folder, pending->name.c_str(), 0);
        pending->name.clear();
    }
    ForgetPendingFile();
}

} // namespace

PendingFile::~PendingFile() {
    RemoveQuietly(this);
}

void GuardPendingFiles() {
    for (int signal : GUARDED_SIGNALS) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction handling = {};
        handling.sa_handler = RemovePendingFile;
        handling.sa_flags = SA_RESETHAND | SA_NODEFER;
        // The other two wait while one removes the file.
        sigemptyset(&handling.sa_mask);
        for (int other : GUARDED_SIGNALS) {
            if (other != signal) {
                sigaddset(&handling.sa_mask, other);
            }
        }
        sigaction(signal, &handling, nullptr);
    }
}

void CreatePendingFile(int folder, const std::string& shown, PendingFile* pending) {
    int descriptor = -1;
    std::string name;
    // A name left by another run that was killed outright is passed over.
    do {
        name = NextPendingName();
        RememberPendingFile(folder, name);
        descriptor = openat(folder, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FILE_MODE);
    } while (descriptor < 0 && errno == EEXIST);
    if (descriptor < 0) {
        ForgetPendingFile();
        FailWithSystemError("cannot create a file in " + Quote(shown));
    }
    pending->folder = folder;
    pending->name = name;
    pending->stream = fdopen(descriptor, "w+b");
    if (pending->stream == nullptr) {
        close(descriptor);
        FailWithSystemError("cannot write in " + Quote(shown));
    }
}

void PlacePendingFile(PendingFile* pending, const std::string& name, const std::string& shown) {
    FILE* stream = pending->stream;
    pending->stream = nullptr;
    if (std::fclose(stream) != 0) {
        FailWithSystemError("cannot write " + Quote(shown));
    }
    if (renameat(pending->folder, pending->name.c_str(), pending->folder, name.c_str()) != 0) {
        FailWithSystemError("cannot put " + Quote(shown) + " in place");
    }
    pending->name.clear();
    ForgetPendingFile();
}
