/*
 * Shares one queue between the workers and the threads in WaitAll, which both take tasks from its
 * front and run them through RunTask. A single mutex guards the queue, the running count, the stop
 * flag and the first error, and it is released while a task runs.
 */
#include "ThreadPool.h"

// A negative count becomes zero. With no workers, queued tasks run only inside WaitAll.
ThreadPool::ThreadPool(int threadCount) : threadCount_(threadCount < 0 ? 0 : threadCount) {
    workers_.reserve(static_cast<size_t>(threadCount_));
    try {
        for (int32_t i = 0; i < threadCount_; ++i)
            workers_.emplace_back([this] { WorkerLoop(); });
    } catch (...) {
        // A thread the system refuses: the ones already started must be joined before the
        // error leaves, or their destruction would end the process.
        Stop();
        throw;
    }
}

ThreadPool::~ThreadPool() {
    Stop();
}

void ThreadPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // WaitAll holds this lock shared, so taking it exclusively waits for the calls in progress.
    // The mutex is already released, as those calls need it to finish.
    std::unique_lock<std::shared_mutex> shutdown(shutdownLock_);
    workSignal_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

bool ThreadPool::Enqueue(Task* task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back(task);
    }
    workSignal_.notify_one();
    // Also wakes threads in WaitAll that are waiting on running tasks, so they can help with the
    // new one.
    changeSignal_.notify_all();
    return true;
}

bool ThreadPool::EnqueueAll(Task* const* tasks, size_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        queue_.insert(queue_.end(), tasks, tasks + count);
    }
    workSignal_.notify_all();
    changeSignal_.notify_all();
    return true;
}

void ThreadPool::RunTask(Task* task, std::unique_lock<std::mutex>& lock) {
    // Counted before the lock is released, so WaitAll cannot find an empty queue and a zero count
    // while this task is in hand.
    ++running_;
    lock.unlock();
    std::exception_ptr error;
    try {
        task->run();
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error && !firstError_)
        firstError_ = error;
    --running_;
    changeSignal_.notify_all();
}

void ThreadPool::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            // Tested only once the queue is empty, so tasks queued before the stop are still run.
            if (stopping_)
                return; // a task still running belongs to another thread
            workSignal_.wait(lock);
            continue;
        }
        Task* task = queue_.front();
        queue_.pop_front();
        RunTask(task, lock);
    }
}

void ThreadPool::WaitAll() {
    std::shared_lock<std::shared_mutex> shutdown(shutdownLock_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!queue_.empty()) {
            Task* task = queue_.front();
            queue_.pop_front();
            RunTask(task, lock);
        } else if (running_ > 0) {
            changeSignal_.wait(lock);
        } else {
            break;
        }
    }
    std::exception_ptr error;
    // The swap also clears the stored error, so a later WaitAll does not throw it again.
    std::swap(error, firstError_);
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}
