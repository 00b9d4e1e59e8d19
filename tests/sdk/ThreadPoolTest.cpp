#include "ThreadPool.h"

#include "ThreadCount.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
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

// Every task runs exactly once, whatever the number of workers, the mix of batches (a second
// one while the first is open goes through the queue), single tasks, tasks placed on the
// workers' own queues (which only their worker runs) and the tasks that fail, and whether
// the caller helps (WaitAll) or only waits (WaitIdle); the first failure reaches the wait
// and the pool goes on.
TEST(ThreadPool, StressEveryTaskRunsExactlyOnce) {
    struct StressTask final : ThreadPool::Task {
        std::atomic<int> runs{0};
        std::atomic<std::thread::id> ranOn{};
        bool fail = false;
        void run() override {
            runs.fetch_add(1, std::memory_order_relaxed);
            ranOn.store(std::this_thread::get_id(), std::memory_order_relaxed);
            if (fail)
                throw std::runtime_error("injected");
        }
    };
#ifdef __SANITIZE_THREAD__
    const int rounds = 40;
#else
    const int rounds = 300;
#endif
    const int hardware = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    for (int workers = 0; workers < hardware; ++workers) {
        SCOPED_TRACE(workers);
        ThreadPool pool(workers);
        std::vector<StressTask> tasks(64);
        std::vector<ThreadPool::Task*> pointers;
        for (auto& t : tasks)
            pointers.push_back(&t);
        std::mt19937 random(static_cast<unsigned>(workers));
        std::vector<int> owners(tasks.size());
        for (int round = 0; round < rounds; ++round) {
            const size_t batch = random() % 65;
            const size_t singles = batch + random() % (65 - batch);
            // Without workers there are no own queues: the placed share is empty.
            const size_t placed = workers == 0 ? singles : singles + random() % (65 - singles);
            bool failing = false;
            for (auto& t : tasks) {
                t.fail = random() % 97 == 0;
                failing = failing || t.fail;
            }
            for (size_t i = singles; i < placed; ++i)
                owners[i] = static_cast<int>(random() % static_cast<unsigned>(workers));
            ASSERT_TRUE(pool.EnqueueAll(pointers.data(), batch));
            for (size_t i = batch; i < singles; ++i)
                ASSERT_TRUE(pool.Enqueue(pointers[i]));
            ASSERT_TRUE(pool.EnqueueOn(pointers.data() + singles, owners.data() + singles,
                                       placed - singles) ||
                        placed == singles);
            ASSERT_TRUE(pool.EnqueueAll(pointers.data() + placed, tasks.size() - placed));
            const bool helping = workers == 0 || round % 2 == 0;
            bool raised = false;
            try {
                if (helping)
                    pool.WaitAll();
                else
                    pool.WaitIdle();
            } catch (const std::runtime_error&) {
                raised = true;
            }
            ASSERT_EQ(raised, failing) << "round " << round;
            for (size_t i = 0; i < tasks.size(); ++i) {
                ASSERT_EQ(tasks[i].runs.load(std::memory_order_relaxed), round + 1)
                    << "round " << round;
                if (!helping || (i >= singles && i < placed)) {
                    ASSERT_NE(tasks[i].ranOn.load(std::memory_order_relaxed),
                              std::this_thread::get_id())
                        << "round " << round << ", task " << i;
                }
            }
        }
    }
}

// Each pool starts its workers at once and its destructor ends every one of them, even when
// no task ever woke them. A joined thread leaves the kernel's list as it finishes exiting,
// a moment after the join returns; the test waits for that. (A sanitizer may start a thread
// of its own with the first worker; it stays.)
TEST(ThreadPool, DestroyingIdlePoolJoinsWorkers) {
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const int before = ThreadCount();
        int during = 0;
        {
            ThreadPool pool(4);
            std::this_thread::yield();
            during = ThreadCount();
        }
        EXPECT_GE(during - before, 4);
        ASSERT_EQ(ThreadCountReaching(during - 4), during - 4);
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
