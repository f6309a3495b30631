#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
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

}  // namespace kelvor
