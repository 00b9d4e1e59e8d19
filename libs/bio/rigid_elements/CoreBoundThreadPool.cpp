#include "rigid_elements/CoreBoundThreadPool.h"

#include <pthread.h>
#include <sched.h>

namespace ZoZiRaVizivevo {

namespace {

// The processors the process may run on, in ascending order. A container or a taskset
// need not start at processor 0, so worker i goes to the i-th entry, not to processor i.
std::vector<int> AllowedProcessors() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

} // namespace

CoreBoundThreadPool::Task* CoreBoundThreadPool::TaskQueue::Take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!tasks.empty()) {
        Task* task = tasks.front();
        tasks.pop_front();
        return task;
    }
    return fallback != nullptr ? fallback->Take() : nullptr;
}

bool CoreBoundThreadPool::TaskQueue::ChainEmpty() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!tasks.empty())
            return false;
    }
    return fallback == nullptr || fallback->ChainEmpty();
}

void CoreBoundThreadPool::TaskQueue::ClearChain() {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.clear();
    if (fallback != nullptr)
        fallback->ClearChain();
}

std::vector<int> CoreBoundThreadPool::ProcessorsForWorker(int worker, unsigned int firstCore,
                                                          bool pairs) {
    const std::vector<int> allowed = AllowedProcessors();
    const size_t slot = static_cast<size_t>(firstCore) + static_cast<size_t>(worker);
    std::vector<int> cpus;
    if (!pairs) {
        if (slot < allowed.size())
            cpus.push_back(allowed[slot]);
    } else if (2 * slot + 1 < allowed.size()) {
        cpus.push_back(allowed[2 * slot]);
        cpus.push_back(allowed[2 * slot + 1]);
    }
    return cpus;
}

CoreBoundThreadPool::CoreBoundThreadPool(int workerCount, unsigned int firstCore, bool pairs)
    : pairFlag(pairs) {
    const std::vector<int> allowed = AllowedProcessors();
    try {
        for (int i = 0; i < workerCount; ++i) {
            workers.push_back(std::make_unique<Worker>());
            Worker& worker = *workers.back();
            worker.queue.fallback = &sharedQueue;
            worker.thread = std::thread([this, &worker] { WorkerLoop(worker); });

            const size_t slot = static_cast<size_t>(firstCore) + static_cast<size_t>(i);
            cpu_set_t set;
            CPU_ZERO(&set);
            int pinned = 0;
            for (size_t k = pairs ? 2 * slot : slot, end = pairs ? 2 * slot + 2 : slot + 1;
                 k < end && k < allowed.size(); ++k, ++pinned)
                CPU_SET(allowed[k], &set);
            // A worker that cannot be pinned runs unpinned, like one whose mask names no
            // available processor.
            if (pinned == (pairs ? 2 : 1))
                pthread_setaffinity_np(worker.thread.native_handle(), sizeof(set), &set);
        }
    } catch (...) {
        // A record whose thread never started must not be joined.
        if (!workers.empty() && !workers.back()->thread.joinable())
            workers.pop_back();
        Shutdown();
        throw;
    }
}

CoreBoundThreadPool::~CoreBoundThreadPool() {
    Shutdown();
}

void CoreBoundThreadPool::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(poolMutex);
        stopping = true;
    }
    for (auto& worker : workers) {
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->running = false;
            worker->queue.ClearChain();
            worker->work.notify_all();
        }
        worker->thread.join();
        worker.reset();
    }
    workers.clear();
}

bool CoreBoundThreadPool::Stopping() {
    std::lock_guard<std::mutex> lock(poolMutex);
    return stopping;
}

void CoreBoundThreadPool::Submit(Task* task, int hint) {
    if (workers.empty()) {
        task->Run();
        return;
    }
    std::lock_guard<std::mutex> lock(poolMutex);
    if (stopping)
        return;
    const int w = Size();
    const int target = hint % w;
    QueueOnWorker(*workers[static_cast<size_t>(target < 0 ? target + w : target)], task);
}

void CoreBoundThreadPool::QueueOnWorker(Worker& worker, Task* task) {
    std::lock_guard<std::mutex> workerLock(worker.mutex);
    {
        std::lock_guard<std::mutex> queueLock(worker.queue.mutex);
        worker.queue.tasks.push_back(task);
    }
    worker.work.notify_one();
}

void CoreBoundThreadPool::Wait() {
    for (auto& worker : workers) {
        std::unique_lock<std::mutex> lock(worker->mutex);
        while (worker->busy || !worker->queue.ChainEmpty())
            worker->idle.wait(lock);
    }
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        error = firstError;
        firstError = nullptr;
    }
    if (error)
        std::rethrow_exception(error);
}

int CoreBoundThreadPool::WorkerForTask(int taskIndex) const {
    const int w = Size();
    if (pairFlag)
        return taskIndex;
    if (w < 2)
        return 0;
    if (w % 2 == 1)
        return (2 * taskIndex) % w;
    const int half = w / 2;
    const int b = 2 * (taskIndex % half);
    return (taskIndex / half) % 2 == 1 ? w - 1 - b : b;
}

void CoreBoundThreadPool::RunTask(Task* task) {
    // A failing task counts as done; the worker keeps serving and Wait reports the error.
    try {
        task->Run();
    } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!firstError)
            firstError = std::current_exception();
    }
}

void CoreBoundThreadPool::WorkerLoop(Worker& worker) {
    std::unique_lock<std::mutex> lock(worker.mutex);
    while (worker.running) {
        // Own work first; the own queue falls back to the shared queue.
        Task* task = worker.queue.Take();
        if (task != nullptr) {
            lock.unlock();
            RunTask(task);
            lock.lock();
            continue;
        }
        worker.busy = false;
        worker.idle.notify_all();
        worker.work.wait(lock);
        worker.busy = true;
    }
    worker.busy = false;
    lock.unlock();
    worker.idle.notify_all();
}

} // namespace ZoZiRaVizivevo
