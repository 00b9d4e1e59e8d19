#include "ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <pthread.h>
#include <sched.h>

namespace {

// Long enough to bridge the gap between the evaluations of one integrator step (the
// solver's stage arithmetic), short enough not to burn a processor when the run pauses.
constexpr int64_t kSpinNanoseconds = 50000;
// Chunks per thread a batch is cut into: few enough to keep the claims cheap, enough that
// threads finishing early take over work from slower ones.
constexpr uint32_t kChunksPerThread = 4;

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr uint32_t kExhausted = 0xffffffffu;

uint32_t Generation(uint64_t claim) {
    return static_cast<uint32_t>(claim >> 32);
}

uint32_t Index(uint64_t claim) {
    return static_cast<uint32_t>(claim);
}

uint64_t Claim(uint32_t generation, uint32_t index) {
    return static_cast<uint64_t>(generation) << 32 | index;
}

// Range r of n ranges over count tasks: [RangeStart(r), RangeStart(r + 1)).
uint32_t RangeStart(uint32_t r, uint32_t n, uint32_t count) {
    return static_cast<uint32_t>(static_cast<uint64_t>(count) * r / n);
}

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

std::vector<int> ProcessorsOf(int worker, const ThreadPool::Options& options,
                              const std::vector<int>& allowed) {
    std::vector<int> cpus;
    if (!options.bindCores)
        return cpus;
    const size_t slot = static_cast<size_t>(options.firstCore) + static_cast<size_t>(worker);
    if (!options.pairs) {
        if (slot < allowed.size())
            cpus.push_back(allowed[slot]);
    } else if (2 * slot + 1 < allowed.size()) {
        cpus.push_back(allowed[2 * slot]);
        cpus.push_back(allowed[2 * slot + 1]);
    }
    return cpus;
}

} // namespace

std::vector<int> ThreadPool::ProcessorsForWorker(int worker, const Options& options) {
    return ProcessorsOf(worker, options, AllowedProcessors());
}

ThreadPool::ThreadPool(int threadCount) : ThreadPool(threadCount, Options()) {}

ThreadPool::ThreadPool(int threadCount, const Options& options)
    : threadCount_(threadCount < 0 ? 0 : threadCount) {
    // The libraries read the thread count in place.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(ThreadPool, threadCount_) == 228, "thread pool layout is shared");
#pragma GCC diagnostic pop
    // Spinning threads that outnumber the processors only keep the working ones off them.
    const unsigned processors = std::thread::hardware_concurrency();
    if (options.spin && processors != 0 && static_cast<unsigned>(threadCount_) + 1 <= processors)
        spinNanoseconds_ = kSpinNanoseconds;
    const auto ranges = static_cast<size_t>(threadCount_) + 1;
    claims_ = std::make_unique<ClaimWord[]>(ranges);
    for (size_t r = 0; r < ranges; ++r)
        claims_[r].word.store(Claim(0, kExhausted), std::memory_order_relaxed);
    lanes_ = std::make_unique<Lane[]>(static_cast<size_t>(threadCount_));
    StartWorkers(options);
}

void ThreadPool::StartWorkers(const Options& options) {
    const std::vector<int> allowed = options.bindCores ? AllowedProcessors() : std::vector<int>();
    workers_.reserve(static_cast<size_t>(threadCount_));
    try {
        for (int32_t i = 0; i < threadCount_; ++i) {
            workers_.emplace_back([this, i] { WorkerLoop(static_cast<uint32_t>(i)); });
            const std::vector<int> cpus = ProcessorsOf(i, options, allowed);
            if (cpus.empty())
                continue;
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus)
                CPU_SET(cpu, &set);
            // The binding is a placement wish: a refused one leaves the worker unbound.
            pthread_setaffinity_np(workers_.back().native_handle(), sizeof(set), &set);
        }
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
    std::unique_lock<std::shared_mutex> shutdown(shutdownLock_);
    workSignal_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

template <class Ready>
bool ThreadPool::Spin(Ready&& ready) const {
    if (spinNanoseconds_ == 0)
        return ready();
    const int64_t until = NowNanoseconds() + spinNanoseconds_;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
            CpuPause();
        }
        if (NowNanoseconds() >= until)
            return ready();
        // On a machine busy with other work a spinning thread would hold a processor that
        // a working one waits for; with nothing else to run the yield returns at once.
        std::this_thread::yield();
    }
}

bool ThreadPool::HasClaimableWork() const {
    return batchUnclaimed_.load(std::memory_order_acquire) > 0;
}

bool ThreadPool::Enqueue(Task* task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back(task);
        queued_.store(static_cast<uint32_t>(queue_.size()), std::memory_order_release);
    }
    if (sleepingWorkers_.load() > 0)
        workSignal_.notify_one();
    if (waitersSleeping_.load() > 0)
        changeSignal_.notify_all();
    return true;
}

bool ThreadPool::EnqueueAll(Task* const* tasks, size_t count) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        if (count == 0)
            return true;
        if (!BatchDone() || count >= kExhausted) {
            // A batch is open (or this one is too long to index): the queue takes them.
            queue_.insert(queue_.end(), tasks, tasks + count);
            queued_.store(static_cast<uint32_t>(queue_.size()), std::memory_order_release);
            queued = true;
        } else {
            const auto n = static_cast<uint32_t>(count);
            const uint32_t ranges = static_cast<uint32_t>(threadCount_) + 1;
            const uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
            batchTasks_.store(tasks, std::memory_order_relaxed);
            batchCount_.store(n, std::memory_order_relaxed);
            batchChunk_.store(std::max<uint32_t>(1, n / (kChunksPerThread * ranges)),
                              std::memory_order_relaxed);
            batchRemaining_.store(static_cast<int64_t>(n), std::memory_order_relaxed);
            batchUnclaimed_.store(static_cast<int64_t>(n), std::memory_order_relaxed);
            generation_.store(generation, std::memory_order_relaxed);
            for (uint32_t r = 0; r < ranges; ++r) {
                const uint32_t start = RangeStart(r, ranges, n);
                const bool empty = start == RangeStart(r + 1, ranges, n);
                claims_[r].word.store(Claim(generation, empty ? kExhausted : start),
                                      std::memory_order_release);
            }
        }
    }
    // For a batch one sleeper is woken, and each worker woken to it wakes the next while
    // work is left to claim: waking them all from here would keep the caller in the kernel
    // for longer than a short evaluation takes. Queued tasks wake every sleeper, as the
    // spinning workers leave the queue alone.
    if (sleepingWorkers_.load() > 0) {
        if (queued)
            workSignal_.notify_all();
        else
            workSignal_.notify_one();
    }
    return true;
}

bool ThreadPool::EnqueueEach(Task* const* tasks, size_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        queue_.insert(queue_.end(), tasks, tasks + count);
        queued_.store(static_cast<uint32_t>(queue_.size()), std::memory_order_release);
    }
    if (count > 0 && sleepingWorkers_.load() > 0)
        workSignal_.notify_all();
    if (count > 0 && waitersSleeping_.load() > 0)
        changeSignal_.notify_all();
    return true;
}

bool ThreadPool::EnqueueOn(Task* const* tasks, const int* workers, size_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || threadCount_ == 0)
            return false;
        for (size_t i = 0; i < count; ++i) {
            Lane& lane = lanes_[static_cast<size_t>(workers[i])];
            lane.tasks.push_back(tasks[i]);
            lane.queued.store(static_cast<uint32_t>(lane.tasks.size() - lane.next),
                              std::memory_order_release);
        }
        laneQueued_.fetch_add(static_cast<uint32_t>(count), std::memory_order_release);
    }
    // The sleepers share one signal: all of them wake, and those with nothing of their own
    // to run sleep again. Dispatches of placed work give most workers a task.
    if (count > 0 && sleepingWorkers_.load() > 0)
        workSignal_.notify_all();
    return true;
}

ThreadPool::Task* ThreadPool::TakeOwn(Lane& lane) {
    Task* task = lane.tasks[lane.next++];
    if (lane.Empty()) {
        lane.tasks.clear();
        lane.next = 0;
    }
    lane.queued.store(static_cast<uint32_t>(lane.tasks.size() - lane.next),
                      std::memory_order_release);
    laneQueued_.fetch_sub(1, std::memory_order_release);
    return task;
}

bool ThreadPool::RunOwn(Lane& lane) {
    if (lane.queued.load(std::memory_order_acquire) == 0)
        return false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (lane.Empty())
        return false;
    Task* task = TakeOwn(lane);
    RunTask(task, lock);
    return true;
}

void ThreadPool::DropQueued() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    queued_.store(0, std::memory_order_release);
    for (int32_t i = 0; i < threadCount_; ++i) {
        Lane& lane = lanes_[static_cast<size_t>(i)];
        lane.tasks.clear();
        lane.next = 0;
        lane.queued.store(0, std::memory_order_release);
    }
    laneQueued_.store(0, std::memory_order_release);
    if (waitersSleeping_.load() > 0)
        changeSignal_.notify_all();
}

bool ThreadPool::HelpWithBatch(uint32_t home) {
    const uint32_t ranges = static_cast<uint32_t>(threadCount_) + 1;
    bool ran = false;
    for (uint32_t k = 0; k < ranges && HasClaimableWork(); ++k)
        ran = RunRange((home + k) % ranges) || ran;
    return ran;
}

bool ThreadPool::RunRange(uint32_t range) {
    std::atomic<uint64_t>& word = claims_[range].word;
    bool ran = false;
    uint64_t claim = word.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t begin = Index(claim);
        if (begin == kExhausted)
            return ran;
        // The word is not exhausted, so its batch is still open: count, chunk and tasks
        // are that batch's.
        const uint32_t ranges = static_cast<uint32_t>(threadCount_) + 1;
        const uint32_t end =
            RangeStart(range + 1, ranges, batchCount_.load(std::memory_order_relaxed));
        const uint32_t next = std::min(end, begin + batchChunk_.load(std::memory_order_relaxed));
        const uint64_t claimed = Claim(Generation(claim), next >= end ? kExhausted : next);
        if (!word.compare_exchange_weak(claim, claimed, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            continue;
        batchUnclaimed_.fetch_sub(static_cast<int64_t>(next - begin), std::memory_order_relaxed);
        RunClaimed(batchTasks_.load(std::memory_order_relaxed), begin, next);
        ran = true;
        claim = word.load(std::memory_order_acquire);
    }
}

void ThreadPool::RunClaimed(Task* const* tasks, uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
        try {
            tasks[i]->run();
        } catch (...) {
            KeepError(std::current_exception());
        }
    }
    // The finishing decrement and the caller's going to sleep are both sequentially
    // consistent: either the caller sees the batch done, or the finisher sees it asleep.
    const int64_t done = static_cast<int64_t>(end - begin);
    if (batchRemaining_.fetch_sub(done) == done && waitersSleeping_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        changeSignal_.notify_all();
    }
}

void ThreadPool::KeepError(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!firstError_)
        firstError_ = std::move(error);
}

void ThreadPool::RunTask(Task* task, std::unique_lock<std::mutex>& lock) {
    ++running_;
    queueRunning_.fetch_add(1, std::memory_order_relaxed);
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
    queueRunning_.fetch_sub(1, std::memory_order_release);
    if (waitersSleeping_.load() > 0)
        changeSignal_.notify_all();
}

bool ThreadPool::TryRunQueued() {
    if (queued_.load(std::memory_order_acquire) == 0)
        return false;
    // Spinning threads that all went for the lock at once would queue up in the kernel for
    // it; a thread that does not get it goes on spinning instead.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || queue_.empty()) {
        CpuPause();
        return false;
    }
    Task* task = queue_.front();
    queue_.pop_front();
    queued_.store(static_cast<uint32_t>(queue_.size()), std::memory_order_release);
    RunTask(task, lock);
    return true;
}

void ThreadPool::WorkerLoop(uint32_t home) {
    Lane& lane = lanes_[home];
    const auto ownWork = [&lane] { return lane.queued.load(std::memory_order_acquire) > 0; };
    for (;;) {
        // Own work first: nobody else may run it.
        if (RunOwn(lane) || HelpWithBatch(home) || TryRunQueued())
            continue;
        // Spinning watches the batches and the own queue only: spinners that all went for
        // queued single tasks would crowd the lock. Those are for the caller and for
        // sleeping workers, which each Enqueue wakes one of.
        if (Spin([&] { return HasClaimableWork() || ownWork(); }))
            continue;
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.empty() && lane.Empty()) {
            sleepingWorkers_.fetch_add(1);
            workSignal_.wait(lock, [&] {
                return stopping_ || !queue_.empty() || !lane.Empty() || HasClaimableWork();
            });
            sleepingWorkers_.fetch_sub(1);
            if (queue_.empty() && lane.Empty()) {
                if (stopping_ && !HasClaimableWork())
                    return; // a task still running belongs to another thread
                lock.unlock();
                if (HasClaimableWork() && sleepingWorkers_.load() > 0)
                    workSignal_.notify_one();
                continue;
            }
        }
        Task* task;
        if (!lane.Empty()) {
            task = TakeOwn(lane);
        } else {
            task = queue_.front();
            queue_.pop_front();
            queued_.store(static_cast<uint32_t>(queue_.size()), std::memory_order_release);
        }
        RunTask(task, lock);
    }
}

void ThreadPool::WaitAll() {
    std::shared_lock<std::shared_mutex> shutdown(shutdownLock_);
    const auto home = static_cast<uint32_t>(threadCount_);
    const auto finished = [this] {
        return BatchDone() && queued_.load(std::memory_order_acquire) == 0 &&
               queueRunning_.load(std::memory_order_acquire) == 0 &&
               laneQueued_.load(std::memory_order_acquire) == 0;
    };
    for (;;) {
        if (HelpWithBatch(home) || TryRunQueued())
            continue;
        if (!finished())
            Spin([&] {
                return finished() || HasClaimableWork() ||
                       queued_.load(std::memory_order_acquire) > 0;
            });
        std::unique_lock<std::mutex> lock(mutex_);
        if (!queue_.empty()) {
            Task* task = queue_.front();
            queue_.pop_front();
            queued_.store(static_cast<uint32_t>(queue_.size()), std::memory_order_release);
            RunTask(task, lock);
            continue;
        }
        if (BatchDone() && running_ == 0 && laneQueued_.load() == 0)
            break;
        if (HasClaimableWork())
            continue;
        // The workers' own queues are theirs to run: the caller waits for them.
        waitersSleeping_.fetch_add(1);
        changeSignal_.wait(lock, [this] {
            return !queue_.empty() ||
                   (batchRemaining_.load() == 0 && running_ == 0 && laneQueued_.load() == 0) ||
                   HasClaimableWork();
        });
        waitersSleeping_.fetch_sub(1);
    }
    RethrowFirstError();
}

void ThreadPool::WaitIdle() {
    std::shared_lock<std::shared_mutex> shutdown(shutdownLock_);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto idle = [this] {
            return queue_.empty() && laneQueued_.load() == 0 && running_ == 0 &&
                   batchRemaining_.load() == 0;
        };
        if (!idle()) {
            waitersSleeping_.fetch_add(1);
            changeSignal_.wait(lock, idle);
            waitersSleeping_.fetch_sub(1);
        }
    }
    RethrowFirstError();
}

void ThreadPool::RethrowFirstError() {
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(error, firstError_);
    }
    if (error)
        std::rethrow_exception(error);
}
