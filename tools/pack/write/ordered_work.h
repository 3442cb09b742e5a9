// Preparing a sequence of items on all cores while one thread finishes them in order: the
// members' data are compressed in parallel and still written one after the other, so the
// archive is the same whatever the number of threads.
#pragma once

#include <cstddef>
#include <functional>

// The number of threads that prepare items: one per core, or DROVEX_PACK_THREADS when that
// names a positive number (1 prepares each item just before it is finished, on this thread).
size_t PreparingThreadCount();

// Calls prepare(i) for every i below count, on up to PreparingThreadCount() threads and at
// most a bounded number of items ahead of finish, and finish(i) on the calling thread for
// i = 0, 1, ... once prepare(i) has returned. An exception of prepare(i) is rethrown in
// place of finish(i); after any exception the other threads stop and are joined first.
void RunInOrder(size_t count, const std::function<void(size_t)>& prepare,
                const std::function<void(size_t)>& finish);
