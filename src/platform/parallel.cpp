#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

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

void runTasks(int count, int threads, const std::function<void(int)>& task) {
    if (count <= 0) return;
    const int workers = std::min(std::max(threads, 1), count);
    if (workers == 1) {
        for (int t = 0; t < count; ++t) task(t);
        return;
    }
    std::atomic<int> next{0};
    auto work = [&] {
        for (int t = next.fetch_add(1); t < count; t = next.fetch_add(1)) task(t);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(workers - 1));
    for (int h = 0; h + 1 < workers; ++h) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running (and the caller) do the rest
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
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
