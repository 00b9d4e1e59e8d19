#include "MutexedPort.h"

#include <chrono>
#include <cstdint>

namespace {

// What a thread publishes while it waits for a port lock, so that other waiting threads
// can tell a chain of waits that closes on itself. A new wait gets a new epoch.
struct WaitRecord {
    std::atomic<const PortMutex*> waitingFor{nullptr};
    std::atomic<uint64_t> epoch{0};
};

WaitRecord& ThisThread() {
    thread_local WaitRecord record;
    return record;
}

struct ChainLink {
    const void* record;
    uint64_t epoch;
    const PortMutex* waitingFor;
    bool operator==(const ChainLink& o) const {
        return record == o.record && epoch == o.epoch && waitingFor == o.waitingFor;
    }
};

// Longer than any chain of pool threads can be; a longer walk is a loop among others.
constexpr int kMaxChain = 64;

struct Chain {
    ChainLink links[kMaxChain];
    int length = 0;
    bool closed = false; // the chain leads back to the waiting thread
    bool SameClosedChain(const Chain& o) const {
        if (!closed || !o.closed || length != o.length)
            return false;
        for (int i = 0; i < length; ++i)
            if (!(links[i] == o.links[i]))
                return false;
        return true;
    }
};

class ScopedUnlock {
public:
    explicit ScopedUnlock(PortMutex& m) : mutex_(m) {}
    ~ScopedUnlock() { mutex_.Unlock(); }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    PortMutex& mutex_;
};

} // namespace

bool PortMutex::Lock() {
    if (!mutex.try_lock() && !LockWaiting())
        return false;
    if (depth++ == 0)
        holder.store(&ThisThread(), std::memory_order_release);
    return true;
}

void PortMutex::Unlock() {
    if (--depth == 0)
        holder.store(nullptr, std::memory_order_release);
    mutex.unlock();
}

bool PortMutex::LockWaiting() {
    WaitRecord& self = ThisThread();
    self.epoch.fetch_add(1, std::memory_order_relaxed);
    self.waitingFor.store(this, std::memory_order_release);
    // A real deadlock never changes: every thread in it stays in the same wait. A chain
    // seen closed twice in a row, unchanged, is one; a chain that only looked closed while
    // its holders moved on is not.
    Chain previous;
    for (;;) {
        if (mutex.try_lock_for(std::chrono::milliseconds(1))) {
            self.waitingFor.store(nullptr, std::memory_order_release);
            return true;
        }
        Chain now;
        const PortMutex* port = this;
        while (now.length < kMaxChain) {
            const void* record = port->holder.load(std::memory_order_acquire);
            if (record == nullptr)
                break;
            if (record == &self) {
                now.closed = true;
                break;
            }
            const auto* other = static_cast<const WaitRecord*>(record);
            const PortMutex* next = other->waitingFor.load(std::memory_order_acquire);
            now.links[now.length++] =
                ChainLink{record, other->epoch.load(std::memory_order_relaxed), next};
            if (next == nullptr)
                break;
            port = next;
        }
        if (now.SameClosedChain(previous)) {
            self.waitingFor.store(nullptr, std::memory_order_release);
            return false;
        }
        previous = now;
    }
}

MutexedPort::MutexedPort(OutputFn fn_, SimObject* owner_, int width_, const PortClock* clock_)
    : SerialPort(fn_, owner_, width_, clock_) {}

const double* MutexedPort::GetValues(double T, const double* X) {
    // A result already computed in this evaluation needs no lock.
    if (const double* ready = PublishedResult())
        return ready;
    if (!mutex.Lock())
        RaiseAlgebraicLoop();
    ScopedUnlock unlock(mutex);
    return SerialPort::GetValues(T, X);
}

IndexedMutexedPort::IndexedMutexedPort(IndexedOutputFn fn_, SimObject* owner_, int width_,
                                       const PortClock* clock_, int index_)
    : IndexedSerialPort(fn_, owner_, width_, clock_, index_) {}

const double* IndexedMutexedPort::GetValues(double T, const double* X) {
    if (const double* ready = PublishedResult())
        return ready;
    if (!mutex.Lock())
        RaiseAlgebraicLoop();
    ScopedUnlock unlock(mutex);
    return IndexedSerialPort::GetValues(T, X);
}
