// The fork-join helper of the computing passes: its kept threads must run every task
// exactly once however the calls come (one after the other with other thread counts,
// from inside a task, from two threads at once, in a forked child), and a task that
// throws must hand its exception to the caller instead of ending the process.
#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace kelvor {
namespace {

// Runs `count` tasks on `threads` threads and checks that each ran once.
bool eachTaskOnce(int count, int threads) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    runTasks(count, threads, [&](int t) { runs[static_cast<std::size_t>(t)].fetch_add(1); });
    for (const std::atomic<int>& r : runs)
        if (r.load() != 1) return false;
    return true;
}

TEST(Parallel, EveryTaskRunsOnceWhateverTheThreadCountsOfSuccessiveCalls) {
    struct Case {
        int count, threads;
    };
    // Growing and shrinking thread counts, more threads than tasks, no tasks at all.
    const Case cases[] = {{10, 2}, {1000, 8}, {3, 8}, {0, 4}, {1, 3}, {500, 3}, {64, 1}, {7, 16}, {2000, 2}};
    for (int round = 0; round < 20; ++round)
        for (const Case& c : cases) ASSERT_TRUE(eachTaskOnce(c.count, c.threads)) << c.count << " tasks on " << c.threads;
}

TEST(Parallel, ATaskMayRunTasksOfItsOwn) {
    std::atomic<int> inner{0};
    runTasks(6, 3, [&](int) { runTasks(5, 2, [&](int) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 30);
}

TEST(Parallel, TwoThreadsMayCallAtOnce) {
    bool ok[2] = {false, false};
    std::thread other([&] {
        bool all = true;
        for (int r = 0; r < 200; ++r) all = eachTaskOnce(100, 2) && all;
        ok[1] = all;
    });
    bool all = true;
    for (int r = 0; r < 200; ++r) all = eachTaskOnce(100, 3) && all;
    ok[0] = all;
    other.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
}

TEST(Parallel, AForkedChildRunsTasksWithoutItsParentsThreads) {
    ASSERT_TRUE(eachTaskOnce(100, 4));  // the parent's threads exist now
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);  // a child waiting for threads it does not have fails instead of hanging
        _exit(eachTaskOnce(100, 4) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Parallel, AThrowingTaskHandsItsExceptionToTheCaller) {
    struct Case {
        int count, threads, failing;
    };
    // On the caller alone, on the kept threads, on threads of its own (from inside a
    // task, where the kept threads are busy); the first task, a middle one, the last.
    const Case cases[] = {{10, 1, 0}, {10, 1, 9}, {100, 2, 50}, {100, 8, 0}, {100, 8, 99}, {3, 16, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " tasks on " + std::to_string(c.threads) + ", task " +
                     std::to_string(c.failing) + " throws");
        auto run = [&] {
            runTasks(c.count, c.threads, [&](int t) {
                if (t == c.failing) throw std::bad_alloc();
            });
        };
        EXPECT_THROW(run(), std::bad_alloc);
        bool nestedThrew = false;
        runTasks(2, 2, [&](int t) {
            if (t != 0) return;
            try {
                run();
            } catch (const std::bad_alloc&) {
                nestedThrew = true;
            }
        });
        EXPECT_TRUE(nestedThrew);
        // The pool is whole afterwards.
        EXPECT_TRUE(eachTaskOnce(c.count, c.threads));
    }
}

TEST(Parallel, OnlyTheFirstOfSeveralExceptionsReachesTheCaller) {
    try {
        runTasks(64, 4, [](int t) {
            if (t % 2 == 0) throw std::runtime_error("task " + std::to_string(t));
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("task ", 0), 0u);
    }
    EXPECT_TRUE(eachTaskOnce(64, 4));
}

}  // namespace
}  // namespace kelvor
