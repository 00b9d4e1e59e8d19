/*
 * Puts a pool of processor-bound workers through its dispatch, waiting, error and shutdown rules.
 * The tests own the task objects and hand the pool plain pointers, so a task has to stay alive
 * until it has run. Journal and NoteTask record the order of execution and the thread used, while
 * Gate parks a worker so that queues can be filled before anything is taken from them. A typical
 * test submits, calls Wait and only then reads what the tasks wrote.
 */
#include "rigid_elements/CoreBoundThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using ZoZiRaVizivevo::CoreBoundThreadPool;

// hardware_concurrency may return 0 when the count is unknown. The lower bound of 1 keeps the
// tests that use this away from the pool's zero-worker mode, where tasks run on the caller.
int HardwareThreads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Pid 0 means the calling thread, so the result depends on where this is called: on the test
// thread it is the set the test may use, inside a task it is the mask of that worker. The numbers
// ascend, and a failed call gives an empty list.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cpus.push_back(c);
    return cpus;
}

// Records the order in which tasks start and the thread each one ran on.
struct Journal {
    // Guards both vectors while tasks run. The tests read them without it once no task can be
    // running any more.
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    void Note(int id) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(id);
        threads.push_back(std::this_thread::get_id());
    }
};

// Run uses journal without a null check, so it has to be set before the task is dispatched;
// MakeTasks does that.
struct NoteTask : CoreBoundThreadPool::Task {
    Journal* journal = nullptr;
    int id = 0;
    void Run() override { journal->Note(id); }
};

// The pool keeps pointers to the elements, so the returned vector must not grow while its tasks
// are queued. A firstId tells batches apart in a shared journal: count 2 with firstId 100 gives
// the ids 100 and 101.
std::vector<NoteTask> MakeTasks(Journal& journal, int count, int firstId = 0) {
    std::vector<NoteTask> tasks(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        tasks[static_cast<size_t>(i)].journal = &journal;
        tasks[static_cast<size_t>(i)].id = firstId + i;
    }
    return tasks;
}

// A task that holds its worker until released.
struct Gate : CoreBoundThreadPool::Task {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool open = false;

    void Run() override {
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        // Waiting releases the mutex, which lets AwaitStart and Open in. If Open came first, the
        // predicate is already true and the task passes straight through.
        changed.wait(lock, [this] { return open; });
    }
    // After this returns the worker is known to be inside Run, so it cannot take other work until
    // Open.
    void AwaitStart() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return started; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        // Run and AwaitStart wait on the same condition variable for different flags, so waking
        // just one thread could pick the wrong one.
        changed.notify_all();
    }
};

// With 8 workers the order is 0, 2, 4, 6, 7, 5, 3, 1, so neighbouring tasks stay at most two
// workers apart, also across the wrap. With 7 workers the odd ones ascend instead. Indices wrap at
// the worker count: task 12 of 8 acts as task 4 and gets worker 7. In pair mode the index comes
// back unchanged, and with 0 or 1 workers the answer is 0.
TEST(CoreBoundThreadPool, WorkerForTaskInterleavesEvenThenOddWorkers) {
    struct Case {
        int workers;
        bool pairs;
        std::vector<std::pair<int, int>> map; // task index -> worker
    };
    const Case cases[] = {
        {8,
         false,
         {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 7}, {5, 5}, {6, 3}, {7, 1}, {8, 0}, {12, 7}}},
        {6, false, {{0, 0}, {1, 2}, {2, 4}, {3, 5}, {4, 3}, {5, 1}}},
        {7, false, {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 1}, {5, 3}, {6, 5}, {7, 0}}},
        {1, false, {{0, 0}, {1, 0}, {5, 0}}},
        {0, false, {{0, 0}, {3, 0}}},
        {2, true, {{0, 0}, {1, 1}, {5, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, pairs " << c.pairs);
        CoreBoundThreadPool pool(c.workers, 0, c.pairs);
        EXPECT_EQ(c.workers, pool.Size());
        for (const auto& entry : c.map)
            EXPECT_EQ(entry.second, pool.WorkerForTask(entry.first)) << "task " << entry.first;
    }
}

TEST(CoreBoundThreadPool, WithoutWorkersEveryDispatchRunsOnTheCallerInIndexOrder) {
    CoreBoundThreadPool pool(0, 0, false);
    Journal journal;
    std::vector<NoteTask> tasks = MakeTasks(journal, 4);
    // Worker 7 does not exist here; without workers the index has no effect and the task runs
    // inside the call.
    pool.Submit(&tasks[2], 7);
    EXPECT_EQ(1u, journal.order.size()); // ran before Submit returned
    pool.SubmitShared([&](int i) { return &tasks[static_cast<size_t>(i)]; }, 4);
    bool mapped = false;
    // The task lookup is reversed, so dispatch indices 0 to 3 yield tasks 3 to 0. That separates
    // dispatch order from array order. The second function records whether the pool ever asked for
    // a worker.
    pool.SubmitMapped([&](int i) { return &tasks[static_cast<size_t>(3 - i)]; },
                      [&](int) {
                          mapped = true;
                          return 0;
                      },
                      4);
    pool.Wait();
    EXPECT_FALSE(mapped);
    EXPECT_EQ((std::vector<int>{2, 0, 1, 2, 3, 3, 2, 1, 0}), journal.order);
    for (const std::thread::id& id : journal.threads)
        EXPECT_EQ(std::this_thread::get_id(), id);

    struct Throwing : CoreBoundThreadPool::Task {
        void Run() override { throw std::runtime_error("task failed"); }
    } throwing;
    // On the caller's own thread the exception leaves Submit directly instead of being kept for
    // Wait.
    EXPECT_THROW(pool.Submit(&throwing, 0), std::runtime_error);
}

TEST(CoreBoundThreadPool, OneWorkerRunsOwnWorkFirstThenSharedWorkInFifoOrder) {
    CoreBoundThreadPool pool(1, 0, false);
    Journal journal;
    Gate gate;
    // The only worker is held until both batches are queued, so the order seen later follows from
    // queue priority and not from timing.
    pool.Submit(&gate, 0);
    gate.AwaitStart();
    std::vector<NoteTask> shared = MakeTasks(journal, 5);
    std::vector<NoteTask> own = MakeTasks(journal, 2, 100);
    pool.SubmitShared([&](int i) { return &shared[static_cast<size_t>(i)]; }, 5);
    // These come after the shared batch and still have to run before it. The worker numbers 1 and
    // 4 lie beyond the single worker, and both tasks are nevertheless expected as its own work.
    pool.SubmitMapped([&](int i) { return &own[static_cast<size_t>(i)]; },
                      [](int i) { return 3 * i + 1; }, 2);
    gate.Open();
    pool.Wait();
    EXPECT_EQ((std::vector<int>{100, 101, 0, 1, 2, 3, 4}), journal.order);
    for (const std::thread::id& id : journal.threads)
        EXPECT_EQ(journal.threads.front(), id);
    EXPECT_NE(std::this_thread::get_id(), journal.threads.front());
}

TEST(CoreBoundThreadPool, WaitReturnsOnlyWhenEveryTaskHasRun) {
    const int w = HardwareThreads();
    CoreBoundThreadPool pool(w, 0, false);
    // A Wait that slept until the next completion would hang here.
    pool.Wait(); // all idle, nothing queued
    struct Count : CoreBoundThreadPool::Task {
        std::atomic<int>* runs = nullptr;
        void Run() override {
            // Enough work that the queues are still full when Wait begins.
            volatile double s = 0;
            // The volatile sum keeps the compiler from dropping the loop.
            for (int k = 0; k < 2000; ++k)
                s = s + k;
            runs->fetch_add(1);
        }
    };
    std::atomic<int> runs{0};
    std::vector<Count> tasks(1000);
    for (Count& t : tasks)
        t.runs = &runs;
    // One round splits the tasks over the three ways of dispatch: 0 to 499 shared, 500 to 899
    // mapped, 900 to 999 one by one. A lost task leaves the total below 1000 per round, a repeated
    // one lifts it above. The same objects may be queued again because Wait has returned.
    for (int round = 1; round <= 3; ++round) {
        pool.SubmitShared([&](int i) { return &tasks[static_cast<size_t>(i)]; }, 500);
        pool.SubmitMapped([&](int i) { return &tasks[static_cast<size_t>(500 + i)]; },
                          [&](int i) { return pool.WorkerForTask(i); }, 400);
        for (int i = 900; i < 1000; ++i)
            pool.Submit(&tasks[static_cast<size_t>(i)], i);
        pool.Wait();
        EXPECT_EQ(1000 * round, runs.load());
    }
}

TEST(CoreBoundThreadPool, ATaskFindsItselfOnTheProcessorOfItsWorker) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    struct Probe : CoreBoundThreadPool::Task {
        std::vector<int> cpus;
        void Run() override { cpus = AllowedCpus(); }
    };
    for (bool pairs : {false, true}) {
        SCOPED_TRACE(pairs ? "pairs" : "single processors");
        const int w =
            pairs ? static_cast<int>(allowed.size()) / 2 : static_cast<int>(allowed.size());
        // One allowed processor makes no pair. A pool of 0 would run the probes on the caller and
        // report the caller's mask.
        if (w == 0)
            continue;
        CoreBoundThreadPool pool(w, 0, pairs);
        std::vector<Probe> probes(static_cast<size_t>(w));
        for (int i = 0; i < w; ++i)
            pool.Submit(&probes[static_cast<size_t>(i)], i);
        pool.Wait();
        for (int i = 0; i < w; ++i) {
            // Workers index the list of allowed processors, not processor numbers. If {0, 1, 4, 5}
            // are allowed, worker 1 gets {4, 5} in pair mode and {1} otherwise.
            const std::vector<int> expected =
                pairs ? std::vector<int>{allowed[2 * size_t(i)], allowed[2 * size_t(i) + 1]}
                      : std::vector<int>{allowed[size_t(i)]};
            EXPECT_EQ(expected, probes[static_cast<size_t>(i)].cpus) << "worker " << i;
            EXPECT_EQ(expected, CoreBoundThreadPool::ProcessorsForWorker(i, 0, pairs));
        }
    }
    // Beyond the processors the process may use a worker runs unpinned.
    const int n = static_cast<int>(allowed.size());
    EXPECT_TRUE(
        CoreBoundThreadPool::ProcessorsForWorker(0, static_cast<unsigned>(n), false).empty());
    // Starting n places along the list leaves no processor for worker 0, so it keeps the mask it
    // inherited and the probe sees the full allowed set.
    CoreBoundThreadPool offset(1, static_cast<unsigned>(n), false);
    Probe probe;
    offset.Submit(&probe, 0);
    offset.Wait();
    EXPECT_EQ(allowed, probe.cpus);
}

TEST(CoreBoundThreadPool, ATaskErrorIsRethrownByWaitAndThePoolStaysUsable) {
    CoreBoundThreadPool pool(std::min(4, HardwareThreads()), 0, false);
    struct Throwing : CoreBoundThreadPool::Task {
        int id = 0;
        void Run() override { throw std::runtime_error("task " + std::to_string(id)); }
    };
    std::vector<Throwing> failing(8);
    for (int i = 0; i < 8; ++i)
        failing[static_cast<size_t>(i)].id = i;
    Journal journal;
    std::vector<NoteTask> fine = MakeTasks(journal, 16);
    pool.SubmitShared([&](int i) { return &failing[static_cast<size_t>(i)]; }, 8);
    pool.SubmitShared([&](int i) { return &fine[static_cast<size_t>(i)]; }, 16);
    // Only the type is checked, since with several workers it depends on timing which of the eight
    // errors is reported.
    EXPECT_THROW(pool.Wait(), std::runtime_error);
    EXPECT_EQ(16u, journal.order.size()); // failing tasks did not stop the others
    pool.Wait();                          // reported once
    pool.SubmitShared([&](int i) { return &fine[static_cast<size_t>(i)]; }, 16);
    pool.Wait();
    EXPECT_EQ(32u, journal.order.size());
}

TEST(CoreBoundThreadPool, DispatchesAfterTheStopHasBegunRunNothing) {
    auto pool = std::make_unique<CoreBoundThreadPool>(2, 0, false);
    // unique_ptr::reset clears its pointer before it deletes the pool, so the other threads need
    // their own copy of the address.
    CoreBoundThreadPool* raw = pool.get();
    Journal journal;
    std::vector<NoteTask> late = MakeTasks(journal, 3);
    // Holds worker 0 while the destructor runs; once the stop has begun it dispatches work
    // that worker 1, still running at that moment, would otherwise take.
    struct Dispatcher : Gate {
        CoreBoundThreadPool* pool = nullptr;
        std::vector<NoteTask>* tasks = nullptr;
        void Run() override {
            Gate::Run();
            pool->Submit(&(*tasks)[0], 1);
            pool->SubmitShared([this](int i) { return &(*tasks)[static_cast<size_t>(1 + i)]; }, 2);
        }
    } dispatcher;
    dispatcher.pool = raw;
    dispatcher.tasks = &late;
    raw->Submit(&dispatcher, 0);
    dispatcher.AwaitStart();
    // The destructor waits for worker 0, which sits in the gate. It needs a thread of its own so
    // that this one can still open the gate.
    std::thread destroyer([&] { pool.reset(); });
    // Opening the gate any earlier could let the late dispatches through as ordinary work. The
    // pool outlives this loop because its destructor cannot finish while the dispatcher holds
    // worker 0.
    while (!raw->Stopping())
        std::this_thread::yield();
    dispatcher.Open();
    destroyer.join();
    EXPECT_TRUE(journal.order.empty());
}

} // namespace
