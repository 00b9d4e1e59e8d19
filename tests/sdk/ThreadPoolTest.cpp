#include "ThreadPool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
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
