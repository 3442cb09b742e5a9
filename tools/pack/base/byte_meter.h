// How a long read tells the progress line how far it has come without knowing of it: the
// encoder and the copy report the bytes they have read, and a pack's progress listens.
#pragma once

#include <cstdint>

using ByteListener = void (*)(uint64_t bytes);

// The listener every report goes to from now on, on any thread; null = none.
void SetByteListener(ByteListener listener);
// Bytes have been read; nothing when no one listens.
void ReportBytes(uint64_t bytes);
