#include "ThreadPool.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct CountingTask final : ThreadPool::Task {
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    bool fail = false;
    void run() override {
        ranOn = std::this_thread::get_id();
        ++runs;
        // Long enough that the caller has to take tasks too.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (fail)
            throw std::runtime_error("task failed");
    }
};

TEST(ThreadPool, EveryTaskRunsOnceAndTheCallerHelps) {
    ThreadPool pool(1);
    EXPECT_EQ(pool.GetThreadCount(), 1);
    std::vector<CountingTask> tasks(10);
    for (int round = 0; round < 3; ++round) {
        for (auto& t : tasks)
            ASSERT_TRUE(pool.Enqueue(&t));
        pool.WaitAll();
        int onCaller = 0;
        for (auto& t : tasks) {
            EXPECT_EQ(t.runs.load(), round + 1);
            onCaller += t.ranOn == std::this_thread::get_id();
        }
        EXPECT_GT(onCaller, 0);
    }
}

TEST(ThreadPool, ZeroWorkersRunEverythingOnTheCaller) {
    ThreadPool pool(0);
    pool.WaitAll(); // nothing queued: returns at once
    std::vector<CountingTask> tasks(4);
    for (auto& t : tasks)
        pool.Enqueue(&t);
    pool.WaitAll();
    for (auto& t : tasks) {
        EXPECT_EQ(t.runs.load(), 1);
        EXPECT_EQ(t.ranOn, std::this_thread::get_id());
    }
}

TEST(ThreadPool, TaskErrorReachesWaitAllAndPoolStaysUsable) {
    ThreadPool pool(3);
    std::vector<CountingTask> tasks(12);
    tasks[5].fail = true;
    tasks[9].fail = true;
    for (auto& t : tasks)
        pool.Enqueue(&t);
    EXPECT_THROW(pool.WaitAll(), std::runtime_error);
    for (auto& t : tasks)
        EXPECT_EQ(t.runs.load(), 1);
    for (auto& t : tasks) {
        t.fail = false;
        pool.Enqueue(&t);
    }
    EXPECT_NO_THROW(pool.WaitAll());
    for (auto& t : tasks)
        EXPECT_EQ(t.runs.load(), 2);
}

TEST(ThreadPool, DestroyingIdlePoolJoinsWorkers) {
    for (int i = 0; i < 20; ++i) {
        ThreadPool pool(4);
        std::this_thread::yield();
    }
}

} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Threads the system refuses: the pool joins those it started and raises, where a
// destroyed joinable thread would end the process. A child process with little address
// space runs out of thread stacks after a few (the sanitizers need more address space than
// such a limit leaves).
TEST(ThreadPool, RefusedThreadsRaiseInsteadOfEndingTheProcess) {
    EXPECT_EXIT(
        {
            struct rlimit limit {};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = 256u << 20;
            setrlimit(RLIMIT_AS, &limit);
            try {
                ThreadPool pool(100000);
            } catch (const std::system_error&) {
                std::_Exit(42);
            }
            std::_Exit(1);
        },
        testing::ExitedWithCode(42), "");
}
#endif
