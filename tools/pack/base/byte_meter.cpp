// Passing the reports of bytes read to the one listener.
#include "base/byte_meter.h"

#include <atomic>

namespace {

std::atomic<ByteListener> listening{nullptr};

} // namespace

void SetByteListener(ByteListener listener) {
    listening = listener;
}

void ReportBytes(uint64_t bytes) {
    ByteListener listener = listening.load();
    if (listener != nullptr) {
        listener(bytes);
    }
}
