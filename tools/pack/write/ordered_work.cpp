// Worker threads claim the next item while it lies within the look-ahead of the finishing
// thread, which waits for each item in turn; the look-ahead bounds the open files and the
// scratch files of prepared items.
#include "ordered_work.h"

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const size_t ITEMS_AHEAD_PER_THREAD = 4;
const char THREAD_COUNT_VARIABLE[] = "DROVEX_PACK_THREADS";

// State shared by the finishing thread and the workers. prepare, count and lookAhead are set
// before the first thread starts and only read afterwards; the other fields change under lock.
// ready packs its flags as bits, so even writes to different indexes need the lock.
struct OrderedWork {
    std::mutex lock;
    std::condition_variable changed;
    const std::function<void(size_t)>* prepare;
    size_t count;
    size_t lookAhead;
    size_t nextToClaim = 0;
    size_t finished = 0;
    bool stopping = false;
    std::vector<bool> ready;
    std::vector<std::exception_ptr> failures;
};

void PrepareItems(OrderedWork* work) {
    std::unique_lock<std::mutex> hold(work->lock);
    for (;;) {
        // With 4 threads the look-ahead is 16: while finished is 0, indexes 0 to 15 can be
        // claimed, and 16 only once item 0 is finished. The other two conditions wake a worker
        // that has to leave.
        work->changed.wait(hold, [work] {
            return work->stopping || work->nextToClaim >= work->count ||
                   work->nextToClaim < work->finished + work->lookAhead;
        });
        if (work->stopping || work->nextToClaim >= work->count) {
            return;
        }
        size_t index = work->nextToClaim++;
        // The lock is released for the work itself; otherwise the items would be prepared one at a
        // time.
        hold.unlock();
        std::exception_ptr failure;
        try {
            (*work->prepare)(index);
        } catch (...) {
            // An exception that left a thread's function would end the process, so it is kept for
            // the finishing thread to rethrow.
            failure = std::current_exception();
        }
        hold.lock();
        // Stored in the same locked section as ready, so whoever sees the flag also sees the
        // matching failure.
        work->failures[index] = failure;
        work->ready[index] = true;
        work->changed.notify_all();
    }
}

// Has to run before the threads and the shared state are destroyed: destroying a joinable
// std::thread ends the process, and the workers hold a pointer to work. A worker in the middle of
// an item completes it first.
void StopAndJoin(OrderedWork* work, std::vector<std::thread>* threads) {
    {
        std::lock_guard<std::mutex> hold(work->lock);
        work->stopping = true;
    }
    work->changed.notify_all();
    for (std::thread& thread : *threads) {
        thread.join();
    }
}

} // namespace

size_t PreparingThreadCount() {
    const char* wanted = std::getenv(THREAD_COUNT_VARIABLE);
    if (wanted != nullptr) {
        char* end = nullptr;
        long value = std::strtol(wanted, &end, 10);
        // Text such as "4x", "0" or "-2" falls through to the core count.
        if (end != wanted && *end == '\0' && value > 0) {
            return (size_t)value;
        }
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

void RunInOrder(size_t count, const std::function<void(size_t)>& prepare,
                const std::function<void(size_t)>& finish) {
    size_t threadCount = PreparingThreadCount();
    if (threadCount > count) {
        threadCount = count;
    }
    if (threadCount <= 1) {
        for (size_t index = 0; index < count; ++index) {
            prepare(index);
            finish(index);
        }
        return;
    }
    OrderedWork work;
    work.prepare = &prepare;
    work.count = count;
    work.lookAhead = threadCount * ITEMS_AHEAD_PER_THREAD;
    work.ready.assign(count, false);
    work.failures.assign(count, nullptr);
    std::vector<std::thread> threads;
    // Thread creation is covered too: if a later thread cannot start, those already running are
    // still joined.
    try {
        for (size_t i = 0; i < threadCount; ++i) {
            threads.emplace_back(PrepareItems, &work);
        }
        for (size_t index = 0; index < count; ++index) {
            std::exception_ptr failure;
            {
                std::unique_lock<std::mutex> hold(work.lock);
                work.changed.wait(hold, [&work, index] { return work.ready[index]; });
                failure = work.failures[index];
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
            finish(index);
            {
                std::lock_guard<std::mutex> hold(work.lock);
                work.finished = index + 1;
            }
            work.changed.notify_all();
        }
    } catch (...) {
        StopAndJoin(&work, &threads);
        throw;
    }
    StopAndJoin(&work, &threads);
}
