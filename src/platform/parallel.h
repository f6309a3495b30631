// A small fork-join helper for the computing passes: the tasks of one call run on a few
// threads and the call returns when all are done. The threads are kept between calls.
#pragma once

#include <cstddef>
#include <functional>

namespace kelvor {

// Runs task(0), ..., task(count - 1), each exactly once, on at most `threads` threads
// (the calling thread is one of them), handing out tasks in increasing order. With one
// thread, or one task, everything runs on the caller in order. A task that throws stops
// the handing out of further tasks; when the tasks under way are done, the first
// exception is rethrown on the caller (from whichever thread it came).
void runTasks(int count, int threads, const std::function<void(int)>& task);

// Cuts [0, n) into a few pieces per worker thread and runs piece(begin, end) for each
// on the worker threads (one piece on one thread). `alongside`, when given, runs once as
// a task of its own beside the pieces.
void runInPieces(std::size_t n, const std::function<void(std::size_t, std::size_t)>& piece,
                 const std::function<void()>& alongside = {});

// Tells the processor that the caller spins, waiting for another thread.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The number of threads the computing passes use: as set here, else as the environment
// variable KELVOR_THREADS says, else the machine's hardware threads (at least 1).
int workerThreadCount();
void setWorkerThreadCount(int threads);

}  // namespace kelvor
