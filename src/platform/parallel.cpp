#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace kelvor {

namespace {

std::atomic<int> configuredThreads{0};

}  // namespace

int workerThreadCount() {
    const int set = configuredThreads.load(std::memory_order_relaxed);
    if (set > 0) return set;
    // KELVOR_THREADS=n asks for n threads (for timing, or to leave cores to other work).
    static const int fromEnvironment = [] {
        const char* text = std::getenv("KELVOR_THREADS");
        if (!text || !*text) return 0;
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        return *end == '\0' && n > 0 ? static_cast<int>(std::min(n, 256L)) : 0;
    }();
    if (fromEnvironment > 0) return fromEnvironment;
    const unsigned hardware = std::thread::hardware_concurrency();
    // More threads than this only adds start-up cost on the grids these passes see.
    return std::clamp(static_cast<int>(hardware), 1, 16);
}

void setWorkerThreadCount(int threads) { configuredThreads.store(std::max(threads, 0), std::memory_order_relaxed); }

namespace {

// The tasks of one call: handed out in increasing order to whoever asks next. A task
// that throws stops the handing out (tasks under way finish); the first exception is
// kept for the caller, so that a worker thread never ends the process on its own.
struct TaskRun {
    const std::function<void(int)>* task = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    void work() noexcept {
        for (int t = next.fetch_add(1); t < count; t = next.fetch_add(1)) {
            try {
                (*task)(t);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failing);
                if (!failure) failure = std::current_exception();
                next.store(count);
            }
        }
    }
    void rethrow() {
        if (failure) std::rethrow_exception(failure);
    }
};

// Threads kept from one call to the next: a pass runs for a millisecond or two, and
// starting its threads anew cost about 70 microseconds a call here, several times a build.
// A worker spins a little before it sleeps, since the passes of a build follow closely.
class WorkerPool {
public:
    WorkerPool* parents = nullptr;

    // Runs `run` on the caller and on `helpers` workers; false when the pool is in use
    // (a call from a task, or from a second thread) or its threads cannot be had.
    bool tryRun(TaskRun& run, int helpers) {
        std::unique_lock<std::mutex> use(inUse_, std::try_to_lock);
        if (!use.owns_lock() || !grow(helpers)) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            run_ = &run;
            helpers_ = helpers;
            busy_ = helpers;
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        run.work();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        run_ = nullptr;
        return true;
    }

private:
    bool grow(int helpers) {
        while (workers_ < helpers) {
            const int index = workers_;
            // No run is under way here: the new worker waits for the next one.
            const unsigned seen = generation_.load();
            try {
                std::thread([this, index, seen] { serve(index, seen); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            ++workers_;
        }
        return true;
    }

    void serve(int index, unsigned seen) {
        for (;;) {
            // A short spin catches the next pass of a build without a sleep and a wake-up.
            for (int spin = 0; spin < 2000 && generation_.load(std::memory_order_acquire) == seen; ++spin)
                spinPause();
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
            seen = generation_.load(std::memory_order_relaxed);
            if (index >= helpers_) continue;
            TaskRun* run = run_;
            lock.unlock();
            run->work();
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::mutex inUse_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::atomic<unsigned> generation_{0};
    TaskRun* run_ = nullptr;
    int helpers_ = 0, busy_ = 0;
    int workers_ = 0;  // detached, each serving until the process ends
};

// One pool per process. A forked child has none of its parent's threads, so it makes its
// own. The pool is never destroyed: the program may end while the workers wait, and exit
// must not wait for them.
WorkerPool& workerPool() {
    static std::atomic<WorkerPool*> pool{nullptr};
    static std::atomic<pid_t> owner{0};
    static std::mutex making;
    const pid_t self = getpid();
    WorkerPool* p = pool.load(std::memory_order_acquire);
    if (p && owner.load(std::memory_order_acquire) == self) return *p;
    std::lock_guard<std::mutex> lock(making);
    if (!pool.load() || owner.load() != self) {
        // The parent's pool stays linked, so that it is not taken for leaked memory.
        WorkerPool* fresh = new WorkerPool;
        fresh->parents = pool.load();
        pool.store(fresh);
        owner.store(self);
    }
    return *pool.load();
}

}  // namespace

void runTasks(int count, int threads, const std::function<void(int)>& task) {
    if (count <= 0) return;
    const int workers = std::min(std::max(threads, 1), count);
    if (workers == 1) {
        for (int t = 0; t < count; ++t) task(t);
        return;
    }
    TaskRun run;
    run.task = &task;
    run.count = count;
    if (workerPool().tryRun(run, workers - 1)) {
        run.rethrow();
        return;
    }
    // The pool is busy (this is a task of another call, or a second thread's call): the
    // call gets threads of its own, as many as can be had.
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(workers - 1));
    for (int h = 0; h + 1 < workers; ++h) {
        try {
            helpers.emplace_back([&run] { run.work(); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running (and the caller) do the rest
        }
    }
    run.work();
    for (std::thread& t : helpers) t.join();
    run.rethrow();
}

void runInPieces(std::size_t n, const std::function<void(std::size_t, std::size_t)>& piece,
                 const std::function<void()>& alongside) {
    const int threads = workerThreadCount();
    const int pieces = threads == 1 ? (n ? 1 : 0) : static_cast<int>(std::min<std::size_t>(n, 4 * static_cast<std::size_t>(threads)));
    const int extra = alongside ? 1 : 0;
    runTasks(pieces + extra, threads, [&](int task) {
        if (task < extra) {
            alongside();
            return;
        }
        const std::size_t p = static_cast<std::size_t>(task - extra), count = static_cast<std::size_t>(pieces);
        piece(n * p / count, n * (p + 1) / count);
    });
}

}  // namespace kelvor
