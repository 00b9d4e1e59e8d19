#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZoZiRaVizivevo {

// The worker pool of the rigid-element solver. Every worker is pinned to one logical
// processor (or one pair) and owns a FIFO queue, so that work placed on a worker in one
// phase runs on the same core in the next phase and finds its data in that core's cache.
// Work that needs no placement goes to one shared queue that any idle worker drains.
//
// Lock order, outermost first: pool mutex, worker mutex, that worker's queue mutex, the
// shared-queue mutex. A worker never holds its mutex while it runs a task.
class CoreBoundThreadPool {
public:
    // Work item of the pool. The submitter creates and owns its tasks; the pool only keeps
    // pointers and never deletes one.
    class Task {
    public:
        virtual ~Task() = default;
        virtual void Run() = 0;
    };

    // W workers; worker i is pinned to the (firstCore + i)-th processor the process may run
    // on, or with pairs to its (2(firstCore + i))-th and (2(firstCore + i) + 1)-th. A
    // pinning that fails (no such processor) leaves the worker unpinned.
    CoreBoundThreadPool(int workerCount, unsigned int firstCore, bool pairs);
    virtual ~CoreBoundThreadPool();
    CoreBoundThreadPool(const CoreBoundThreadPool&) = delete;
    CoreBoundThreadPool& operator=(const CoreBoundThreadPool&) = delete;

    int Size() const { return static_cast<int>(workers.size()); }

    // Queues the task on worker hint mod W; without workers runs it before returning.
    void Submit(Task* task, int hint);
    // Appends source(0) ... source(count - 1) to the shared queue and wakes every worker;
    // without workers runs them in that order before returning. source: int -> Task*.
    template <class Source>
    void SubmitShared(Source source, int count);
    // Queues source(i) on worker mapping(i) mod W for i = 0 ... count - 1; without workers
    // runs the tasks in index order (the mapping is not called). mapping: int -> int.
    template <class Source, class Mapping>
    void SubmitMapped(Source source, Mapping mapping, int count);
    // Returns when every worker is idle with nothing queued for it. The first exception a
    // task raised since the last wait is rethrown here; the pool stays usable.
    void Wait();

    // The interleaved placement of consecutive task indices: first the even-numbered
    // workers ascending, then the odd-numbered ones descending, so that neighbouring tasks
    // land on cores that do not share a pair.
    int WorkerForTask(int taskIndex) const;

    // Whether the destructor has begun; dispatches then queue nothing.
    bool Stopping();

    // The processors worker i is pinned to (empty when it could not be pinned).
    static std::vector<int> ProcessorsForWorker(int worker, unsigned int firstCore, bool pairs);

private:
    struct TaskQueue {
        std::deque<Task*> tasks;
        std::mutex mutex;
        TaskQueue* fallback = nullptr;

        Task* Take();
        bool ChainEmpty();
        void ClearChain();
    };

    struct Worker {
        bool running = true;
        std::thread thread;
        std::condition_variable work;
        std::condition_variable idle;
        std::mutex mutex;
        TaskQueue queue;
        bool busy = true;
    };

    void WorkerLoop(Worker& worker);
    void QueueOnWorker(Worker& worker, Task* task);
    void RunTask(Task* task);
    void Shutdown();

    std::vector<std::unique_ptr<Worker>> workers;
    bool stopping = false;
    std::mutex poolMutex;
    TaskQueue sharedQueue;
    bool pairFlag;
    // The first exception a task raised on a worker since the last Wait; innermost lock.
    std::mutex errorMutex;
    std::exception_ptr firstError;
};

template <class Source>
void CoreBoundThreadPool::SubmitShared(Source source, int count) {
    if (workers.empty()) {
        for (int i = 0; i < count; ++i)
            source(i)->Run();
        return;
    }
    std::lock_guard<std::mutex> poolLock(poolMutex);
    if (stopping)
        return;
    for (int i = 0; i < count; ++i) {
        Task* task = source(i);
        std::lock_guard<std::mutex> queueLock(sharedQueue.mutex);
        sharedQueue.tasks.push_back(task);
    }
    for (const auto& worker : workers) {
        std::lock_guard<std::mutex> workerLock(worker->mutex);
        worker->work.notify_one();
    }
}

template <class Source, class Mapping>
void CoreBoundThreadPool::SubmitMapped(Source source, Mapping mapping, int count) {
    if (workers.empty()) {
        for (int i = 0; i < count; ++i)
            source(i)->Run();
        return;
    }
    std::lock_guard<std::mutex> poolLock(poolMutex);
    if (stopping)
        return;
    const int w = Size();
    for (int i = 0; i < count; ++i) {
        const int target = mapping(i) % w;
        QueueOnWorker(*workers[static_cast<size_t>(target < 0 ? target + w : target)], source(i));
    }
}

} // namespace ZoZiRaVizivevo
