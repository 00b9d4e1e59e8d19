#pragma once

#include "ThreadPool.h"

#include <mutex>
#include <vector>

namespace ZoZiRaVizivevo {

// The worker pool of the rigid-element solver: the sdk's thread pool with every worker
// bound to one logical processor (or one pair) and served from a queue of its own, so that
// work placed on a worker in one phase runs on the same core in the next phase and finds
// its data in that core's cache. Work that needs no placement goes to the queue that any
// idle worker drains. The calling thread only dispatches and waits; no thread spins.
//
// Dispatches are serialised by the pool mutex, outermost of the pool's locks.
class CoreBoundThreadPool {
public:
    // Work item of the pool. The submitter creates and owns its tasks; the pool only keeps
    // pointers and never deletes one.
    class Task : public ThreadPool::Task {
    public:
        virtual ~Task() = default;
        virtual void Run() = 0;

    private:
        void run() final { Run(); }
    };

    // W workers; worker i is pinned to the (firstCore + i)-th processor the process may run
    // on, or with pairs to its (2(firstCore + i))-th and (2(firstCore + i) + 1)-th. A
    // pinning that fails (no such processor) leaves the worker unpinned.
    CoreBoundThreadPool(int workerCount, unsigned int firstCore, bool pairs);
    virtual ~CoreBoundThreadPool();
    CoreBoundThreadPool(const CoreBoundThreadPool&) = delete;
    CoreBoundThreadPool& operator=(const CoreBoundThreadPool&) = delete;

    int Size() const { return pool.GetThreadCount(); }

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
    static ThreadPool::Options Binding(unsigned int firstCore, bool pairs);
    int Worker(int index) const {
        const int w = Size();
        const int target = index % w;
        return target < 0 ? target + w : target;
    }

    bool pairFlag;
    std::mutex poolMutex;
    bool stopping = false; // guarded by poolMutex
    // The tasks and workers of the dispatch in progress, guarded by poolMutex; they keep
    // their capacity, so that dispatches do not allocate once the largest has run.
    std::vector<ThreadPool::Task*> dispatched;
    std::vector<int> targets;
    // Last, so that it stops and joins its workers while the rest still lives: a task that
    // runs during the destructor may still dispatch (and be refused).
    ThreadPool pool;
};

template <class Source>
void CoreBoundThreadPool::SubmitShared(Source source, int count) {
    if (Size() == 0) {
        for (int i = 0; i < count; ++i)
            source(i)->Run();
        return;
    }
    std::lock_guard<std::mutex> poolLock(poolMutex);
    if (stopping)
        return;
    dispatched.clear();
    for (int i = 0; i < count; ++i)
        dispatched.push_back(source(i));
    pool.EnqueueEach(dispatched.data(), dispatched.size());
}

template <class Source, class Mapping>
void CoreBoundThreadPool::SubmitMapped(Source source, Mapping mapping, int count) {
    if (Size() == 0) {
        for (int i = 0; i < count; ++i)
            source(i)->Run();
        return;
    }
    std::lock_guard<std::mutex> poolLock(poolMutex);
    if (stopping)
        return;
    dispatched.clear();
    targets.clear();
    for (int i = 0; i < count; ++i) {
        targets.push_back(Worker(mapping(i)));
        dispatched.push_back(source(i));
    }
    pool.EnqueueOn(dispatched.data(), targets.data(), dispatched.size());
}

} // namespace ZoZiRaVizivevo
