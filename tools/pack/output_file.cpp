// Creating, committing and discarding the temporary output file.
#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "pack_failure.h"

namespace {

// Writes the output under a temporary name beside its final path, so an unfinished file never
// appears under the final name. CreateOutputFile opens it, the caller writes through output.file,
// and then CommitOutputFile renames it or DiscardOutputFile removes it. The two fields file and
// temporaryPath record what is still left to clean up.
const char TEMPORARY_SUFFIX[] = ".partial-XXXXXX";

} // namespace

OutputFile CreateOutputFile(const std::string& finalPath, mode_t permissions) {
    OutputFile output;
    output.finalPath = finalPath;
    std::string pattern = finalPath + TEMPORARY_SUFFIX;
    // mkstemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        FailWithSystemError("cannot create the output beside " + Quote(finalPath));
    }
    output.temporaryPath = name.data();
    // mkstemp creates the file for its owner only, so the wanted permissions are set explicitly;
    // fchmod is not subject to the umask.
    if (fchmod(descriptor, permissions) != 0 ||
        (output.file = fdopen(descriptor, "w+b")) == nullptr) {
        // No stream owns the descriptor yet, so it is closed directly.
        close(descriptor);
        unlink(output.temporaryPath.c_str());
        FailWithSystemError("cannot prepare the output " + Quote(finalPath));
    }
    return output;
}

void CommitOutputFile(OutputFile* output) {
    FILE* file = output->file;
    // Cleared first because fclose releases the stream even when it fails; a later
    // DiscardOutputFile must not close it again.
    output->file = nullptr;
    bool flushed = std::fflush(file) == 0;
    // fclose may overwrite errno, so the flush's error is kept for the message.
    int flushError = errno;
    bool closed = std::fclose(file) == 0;
    if (!flushed || !closed) {
        if (!flushed) {
            errno = flushError;
        }
        FailWithSystemError("cannot write " + Quote(output->finalPath));
    }
    // Both paths share a directory, so the rename replaces an existing output in one step. On
    // failure temporaryPath stays set for DiscardOutputFile.
    if (std::rename(output->temporaryPath.c_str(), output->finalPath.c_str()) != 0) {
        FailWithSystemError("cannot rename the output to " + Quote(output->finalPath));
    }
    output->temporaryPath.clear();
}

// Harmless after a commit or a second call, since both fields are then empty.
void DiscardOutputFile(OutputFile* output) {
    if (output->file != nullptr) {
        std::fclose(output->file);
        output->file = nullptr;
    }
    if (!output->temporaryPath.empty()) {
        unlink(output->temporaryPath.c_str());
        output->temporaryPath.clear();
    }
}
