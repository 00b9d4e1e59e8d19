/*
 * Hands caller-owned tasks to an inner pool of core-bound workers and waits for them. With workers
 * present, a dispatch holds poolMutex while it checks the stop flag and queues, so once the
 * destructor has set that flag nothing new joins the queue it then drops. With no workers, a task
 * runs inside the submitting call.
 */
#include "rigid_elements/CoreBoundThreadPool.h"

namespace ZoZiRaVizivevo {

ThreadPool::Options CoreBoundThreadPool::Binding(unsigned int firstCore, bool pairs) {
    ThreadPool::Options options;
    options.bindCores = true;
    options.firstCore = firstCore;
    options.pairs = pairs;
    options.spin = false;
    return options;
}

std::vector<int> CoreBoundThreadPool::ProcessorsForWorker(int worker, unsigned int firstCore,
                                                          bool pairs) {
    return ThreadPool::ProcessorsForWorker(worker, Binding(firstCore, pairs));
}

CoreBoundThreadPool::CoreBoundThreadPool(int workerCount, unsigned int firstCore, bool pairs)
    : pairFlag(pairs), pool(workerCount, Binding(firstCore, pairs)) {}

CoreBoundThreadPool::~CoreBoundThreadPool() {
    {
        std::lock_guard<std::mutex> lock(poolMutex);
        stopping = true;
    }
    // Tasks still queued are discarded without running; a running one finishes before the
    // pool's destructor has joined its worker.
    pool.DropQueued();
}

bool CoreBoundThreadPool::Stopping() {
    std::lock_guard<std::mutex> lock(poolMutex);
    return stopping;
}

void CoreBoundThreadPool::Submit(Task* task, int hint) {
    // This test also keeps Worker from taking a remainder by zero.
    if (Size() == 0) {
        task->Run();
        return;
    }
    std::lock_guard<std::mutex> lock(poolMutex);
    if (stopping)
        return;
    ThreadPool::Task* queued = task;
    const int target = Worker(hint);
    pool.EnqueueOn(&queued, &target, 1);
}

void CoreBoundThreadPool::Wait() {
    pool.WaitIdle();
}

int CoreBoundThreadPool::WorkerForTask(int taskIndex) const {
    const int w = Size();
    if (pairFlag)
        return taskIndex;
    if (w < 2)
        return 0;
    // Steps of two visit each worker of an odd count once per round: w = 5 gives 0, 2, 4, 1, 3.
    if (w % 2 == 1)
        return (2 * taskIndex) % w;
    // With w = 6, tasks 0 to 5 go to workers 0, 2, 4, 5, 3, 1, and task 6 starts again at 0.
    const int half = w / 2;
    const int b = 2 * (taskIndex % half);
    return (taskIndex / half) % 2 == 1 ? w - 1 - b : b;
}

} // namespace ZoZiRaVizivevo
