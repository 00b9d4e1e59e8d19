#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

// Runs queued tasks on worker threads; the thread that waits for them runs tasks too, so a
// pool of n - 1 workers keeps n threads busy. Libraries read the thread count in place
// through the shared resource "KvSimThreadPool".
class ThreadPool {
public:
    class Task {
    public:
        virtual void run() = 0;

    protected:
        ~Task() = default; // the submitter owns its tasks; the pool never deletes one
    };

    // A worker thread that the system refuses raises std::system_error, after the workers
    // already started have been stopped and joined.
    explicit ThreadPool(int threadCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False, and nothing queued, once the shutdown has begun.
    bool Enqueue(Task* task);
    // Queues several tasks under one lock and wakes the workers once.
    bool EnqueueAll(Task* const* tasks, size_t count);
    // Returns when the queue is empty and no task runs, running queued tasks meanwhile.
    // An exception from a task counts the task as finished; the first one is rethrown
    // here once every task is done, and the pool stays usable.
    void WaitAll();
    int32_t GetThreadCount() const { return threadCount_; }

private:
    // Sets stopping, waits for any WaitAll in progress and joins every worker.
    void Stop();
    void WorkerLoop();
    void RunTask(Task* task, std::unique_lock<std::mutex>& lock);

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
};
