#pragma once

#include "SerialPort.h"

#include <atomic>
#include <mutex>

// The lock of a port that pool threads share. It is recursive, so that a thread re-entering
// a port it evaluates reaches the evaluating state and reports the loop instead of blocking.
//
// Why a waiting thread looks for a closed chain of waits: the model's first evaluation runs
// on one thread, so a loop of direct feed-through present from the start raises the loop
// error there. But an output function may read an input only in some states (an And block
// reads its second input only while the first is true), so a loop can first close in a
// later evaluation, on the pool. Two threads can then each hold one port of the loop and
// wait for the other's: a plain lock would hang the run for ever without a word. A thread
// that has to wait therefore follows the chain of holders and the ports they wait for, and
// gives up, with the loop error, when the chain stays closed on itself. The walk costs
// nothing while the lock is free or soon freed: it runs once per millisecond of waiting.
class PortMutex {
public:
    PortMutex() = default;
    PortMutex(const PortMutex&) = delete;
    PortMutex& operator=(const PortMutex&) = delete;

    // False when waiting would never end: the caller is part of a loop of waiting threads.
    bool Lock();
    void Unlock();

private:
    bool LockWaiting();

    std::recursive_timed_mutex mutex;
    std::atomic<const void*> holder{nullptr}; // the holding thread's wait record
    int depth = 0;                            // holder's recursion; touched under the lock
};

// A serial port whose evaluation runs under its own lock, for several readers in one cycle.
class MutexedPort : public SerialPort {
public:
    MutexedPort(OutputFn fn, SimObject* owner, int width, const PortClock* clock);

    const double* GetValues(double T, const double* X) override;

private:
    PortMutex mutex;
};

class IndexedMutexedPort : public IndexedSerialPort {
public:
    IndexedMutexedPort(IndexedOutputFn fn, SimObject* owner, int width, const PortClock* clock,
                       int index);

    const double* GetValues(double T, const double* X) override;

private:
    PortMutex mutex;
};
