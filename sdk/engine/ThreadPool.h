#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

// Runs queued tasks on worker threads; the thread that waits for them runs tasks too, so a
// pool of n - 1 workers keeps n threads busy. Libraries read the thread count in place
// through the shared resource "KvSimThreadPool": the fields up to it keep their order and
// types.
//
// A batch (EnqueueAll while no other batch is open) is published at once and claimed by
// the threads in chunks without the lock, which is what one derivative evaluation needs.
// Each thread starts on a range of its own, so that in every evaluation the same thread
// runs the same objects and finds their data in its cache, and then helps with the others'.
// Idle workers and the waiting caller spin a few tens of microseconds before they sleep,
// unless the pool has more threads than the machine has processors, and only sleeping
// threads are signalled: for a batch one of them, which wakes the next while work is left.
//
// For work that must stay where its data is, each worker also has a queue of its own,
// which it serves before anything else; such work never runs on another thread. The
// workers can be bound to processors, so that the work placed on a worker runs on the same
// core from one dispatch to the next (the rigid-element solver's pool).
class ThreadPool {
public:
    class Task {
    public:
        virtual void run() = 0;

    protected:
        ~Task() = default; // the submitter owns its tasks; the pool never deletes one
    };

    struct Options {
        // Worker i runs on the (firstCore + i)-th processor the process may run on, or with
        // pairs on its (2 (firstCore + i))-th and the next. A worker that cannot be bound
        // (no such processor) runs unbound.
        bool bindCores = false;
        unsigned firstCore = 0;
        bool pairs = false;
        // Idle threads spin before they sleep (see above); off, they sleep at once.
        bool spin = true;
    };

    // A worker thread that the system refuses raises std::system_error, after the workers
    // already started have been stopped and joined.
    explicit ThreadPool(int threadCount);
    ThreadPool(int threadCount, const Options& options);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False, and nothing queued, once the shutdown has begun.
    bool Enqueue(Task* task);
    // Queues several tasks at once: as one batch when none is open, else one by one. The
    // array must stay valid until WaitAll returns.
    bool EnqueueAll(Task* const* tasks, size_t count);
    // Queues the tasks in this order on the queue every thread serves, never as a batch.
    bool EnqueueEach(Task* const* tasks, size_t count);
    // Queues task i on the own queue of worker workers[i] (0 ... thread count - 1), in
    // order; false, and nothing queued, once the shutdown has begun or without workers.
    bool EnqueueOn(Task* const* tasks, const int* workers, size_t count);
    // Returns when every task queued before has run, running tasks meanwhile. An exception
    // from a task counts the task as finished; the first one is rethrown here once every
    // task is done, and the pool stays usable.
    void WaitAll();
    // The same, running no task on the calling thread.
    void WaitIdle();
    // Drops the queued tasks that no thread has started, on every queue.
    void DropQueued();
    int32_t GetThreadCount() const { return threadCount_; }

    // The processors worker i is bound to under the options (empty when it runs unbound).
    static std::vector<int> ProcessorsForWorker(int worker, const Options& options);

private:
    // Sets stopping, waits for any WaitAll in progress and joins every worker.
    void Stop();
    // A worker's own queue, guarded by the mutex: the tasks from next on, in order; queued
    // mirrors their count for a look without the lock. An empty lane holds no memory but
    // what it kept from earlier dispatches.
    struct alignas(64) Lane {
        std::vector<Task*> tasks;
        size_t next = 0;
        std::atomic<uint32_t> queued{0};

        bool Empty() const { return next == tasks.size(); }
    };

    void StartWorkers(const Options& options);
    void WorkerLoop(uint32_t home);
    void RunTask(Task* task, std::unique_lock<std::mutex>& lock);
    // Runs the next task of the worker's own queue; true when it ran one.
    bool RunOwn(Lane& lane);
    // Takes the next task of the lane; the lock is held and the lane not empty.
    Task* TakeOwn(Lane& lane);
    // Runs chunks of the open batch, from the home range on, until none is left to claim;
    // false when it ran none.
    bool HelpWithBatch(uint32_t home);
    // Runs one queued task when the lock is free at once; true when it ran one.
    bool TryRunQueued();
    // Claims and runs the chunks of one range; true when it ran any.
    bool RunRange(uint32_t range);
    void RunClaimed(Task* const* tasks, uint32_t begin, uint32_t end);
    void KeepError(std::exception_ptr error);
    void RethrowFirstError();
    bool BatchDone() const { return batchRemaining_.load(std::memory_order_acquire) == 0; }
    // The open batch still has tasks that no thread has claimed.
    bool HasClaimableWork() const;
    // Spins until ready() holds or the spin time is used up; true when it holds.
    template <class Ready>
    bool Spin(Ready&& ready) const;

    std::deque<Task*> queue_;
    int32_t running_ = 0;
    std::mutex mutex_;
    std::condition_variable workSignal_;
    std::condition_variable changeSignal_;
    bool stopping_ = false;
    int32_t threadCount_;
    std::vector<std::thread> workers_;
    std::shared_mutex shutdownLock_;
    std::exception_ptr firstError_;

    // The open batch: its tasks are cut into one range per thread. A range's claim word
    // holds the batch's generation in its high 32 bits and the range's next unclaimed index
    // in its low 32, or kExhausted once the range is all claimed; a claim is a
    // compare-and-swap on the whole word. Every range is exhausted before the batch can end
    // and the next be published, so a thread that read an older word can claim nothing of a
    // newer batch, and the batch's tasks and count stay as they are while a claim of it runs.
    std::atomic<Task* const*> batchTasks_{nullptr};
    std::atomic<uint32_t> batchCount_{0};
    std::atomic<uint32_t> batchChunk_{1};
    std::atomic<uint32_t> generation_{0};
    // Each word on a cache line of its own: the threads claim from their own ranges at the
    // same time.
    struct alignas(64) ClaimWord {
        std::atomic<uint64_t> word;
    };
    std::unique_ptr<ClaimWord[]> claims_;    // one per thread, the caller's last
    std::atomic<int64_t> batchUnclaimed_{0}; // tasks of the open batch no thread has claimed
    std::atomic<int64_t> batchRemaining_{0}; // tasks of the open batch not yet finished
    std::atomic<int32_t> sleepingWorkers_{0};
    std::atomic<int32_t> waitersSleeping_{0}; // threads asleep in WaitAll or WaitIdle
    std::atomic<uint32_t> queued_{0};         // queue_.size(), readable without the lock
    std::atomic<int32_t> queueRunning_{0};    // running_, readable without the lock
    int64_t spinNanoseconds_ = 0;             // 0 when the threads outnumber the processors
    std::unique_ptr<Lane[]> lanes_;           // one per worker
    std::atomic<uint32_t> laneQueued_{0};     // tasks on all the lanes, readable without the lock
};
