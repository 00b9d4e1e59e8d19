#pragma once

#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "PortGuard.h"
#include "SimObject.h"

#include <atomic>
#include <cstdint>

class CPrintDuringExec;

// What the ports of one model share: the count of its evaluations, against which a port
// tells a result of the current evaluation from an older one, and the logger of their
// errors. A port whose clock never advances is reset by hand only.
struct PortClock {
    uint64_t evaluations = 0;
    CPrintDuringExec* logger = nullptr;
};

// The port made for one output port of a source object, shared by every input connected
// to it. Its function runs at most once between two resets: later reads in the same cycle
// get the stored pointer (owned by the source). A read while the function is still running
// means direct feed-through in a loop, which is an error.
//
// A port is one cache line: an evaluation reads thousands of them, one after the other in
// the order they were made. All that a read needs lies in the line; what only the
// initial-condition phase needs (the guard and the values a guarded port answers) is kept
// by the guard.
class SerialPort : public ISignalPort {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kDone = 1;
    static constexpr int32_t kEvaluating = 2;
    static constexpr int32_t kGuarded = 3;

    // The clock is borrowed and must outlive the port.
    SerialPort(OutputFn fn, SimObject* owner, int width, const PortClock* clock);
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const double* GetValues(double T, const double* X) override;

    // The state as the next read would find it; every change by hand withdraws a
    // published result, so that the next read, on any thread, goes through the state
    // machine. A guarded port is left to Guard and Unguard.
    int32_t GetState() const;
    void SetState(int32_t state);
    // Back to idle for the next cycle; a guarded port stays guarded.
    void Reset() {
        if (!IsGuarded())
            mark.store(kIdle, std::memory_order_relaxed);
    }
    // Ties the port to a clock: a port read in a later evaluation than its last one counts
    // as reset, so resetting all ports costs one increment instead of a write to every
    // port.
    void FollowEvaluations(const PortClock* clock_) {
        if (!IsGuarded())
            mark.store(kIdle, std::memory_order_relaxed);
        clock = clock_;
    }
    // Reads follow the guard's rules until Unguard; every read then evaluates afresh.
    void Guard(PortGuard* guard);
    void Unguard();
    // Called by the guard: the current guarded read answers the guard's fallback values
    // for this port instead of the function's.
    void AnswerFallback(PortGuard* guard) {
        mark.store(GuardedMark(guard), std::memory_order_relaxed);
    }

    int32_t GetWidth() const { return width; }
    SimObject* GetOwner() const { return owner; }
    bool IsGuarded() const { return (mark.load(std::memory_order_relaxed) & 3) == kGuarded; }

protected:
    // For the indexed classes, which bring their own function.
    SerialPort(IndexedOutputFn fn, SimObject* owner, int width, const PortClock* clock, int index);

    // The read of every port class: the state machine, with port.Call running the source's
    // function. The mark holds the count of the evaluation of the last change of state and
    // the state in its two low bits (a guarded port holds its guard and kGuarded), so a
    // read that finds the result of the current evaluation returns at once.
    template <class Port>
    const double* Read(Port& port, double T, const double* X) {
        const uint64_t now = clock->evaluations << 2;
        const uint64_t m = mark.load(std::memory_order_relaxed);
        if (m == (now | kDone))
            return result;
        if (m == (now | kEvaluating))
            RaiseAlgebraicLoop();
        if ((m & 3) == kGuarded)
            return ReadGuarded(port, T, X);
        mark.store(now | kEvaluating, std::memory_order_relaxed);
        const double* values = nullptr;
        try {
            values = port.Call(T, X);
        } catch (...) {
            RaiseFromFunction();
        }
        result = values;
        // A read of this port during the call would have raised the loop error, so the mark
        // still holds now and evaluating; reading it back spares a register across the
        // call. The release publishes the result to lock-free readers.
        static_assert(kEvaluating - kDone == 1, "evaluating and done differ by one");
        mark.store(mark.load(std::memory_order_relaxed) - 1, std::memory_order_release);
        return values;
    }
    // The result when it is done in the current evaluation, else null. The acquire pairs
    // with the release of the evaluating thread, so the result is complete.
    const double* PublishedResult() const {
        return mark.load(std::memory_order_acquire) == ((clock->evaluations << 2) | kDone)
                   ? result
                   : nullptr;
    }
    [[noreturn]] void RaiseAlgebraicLoop() const;
    // In a catch block around the source's function: names the source when the function
    // threw no standard exception.
    [[noreturn]] void RaiseFromFunction() const;

    int32_t GetIndex() const { return index; }

private:
    // Guarded reads happen only while initial conditions are worked out. Out of line, they
    // leave the common reads a short function that saves and restores fewer registers.
    template <class Port>
    [[gnu::noinline]] const double* ReadGuarded(Port& port, double T, const double* X) {
        PortGuard* guard = GuardOf(mark.load(std::memory_order_relaxed));
        // Evaluating, so that a read of this port from its own function is the loop error;
        // the guard may choose its fallback values instead (AnswerFallback).
        mark.store((clock->evaluations << 2) | kEvaluating, std::memory_order_relaxed);
        guard->Check(this);
        if (IsGuarded())
            return guard->Fallback(this);
        try {
            result = port.Call(T, X);
        } catch (...) {
            RaiseFromFunction();
        }
        guard->ClearPending();
        if (IsGuarded())
            return guard->Fallback(this);
        mark.store(GuardedMark(guard), std::memory_order_relaxed);
        return result;
    }
    static PortGuard* GuardOf(uint64_t m) {
        return reinterpret_cast<PortGuard*>(static_cast<uintptr_t>(m & ~uint64_t{3}));
    }
    static uint64_t GuardedMark(PortGuard* guard) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(guard)) | kGuarded;
    }

    const double* Call(double T, const double* X) { return (owner->*fn)(T, X); }
    // Here rather than in IndexedSerialPort, with the members it uses: written there, the
    // call is miscompiled under GCC 12's undefined-behaviour sanitizer (null and vptr
    // checks together), which then calls through a null object.
    const double* CallIndexed(double T, const double* X) {
        return (owner->*indexedFn)(T, X, index);
    }

    // In the order a read touches them.
    std::atomic<uint64_t> mark{kIdle};
    const PortClock* clock;
    const double* result = nullptr;
    SimObject* owner;
    union {
        OutputFn fn;
        IndexedOutputFn indexedFn; // of the indexed classes
    };
    int32_t width;
    int32_t index = 0; // passed back to indexedFn

    friend class IndexedSerialPort;
};

// A port for an output that the source registered with an index: its one function serves
// several outputs and tells them apart by the index.
class IndexedSerialPort : public SerialPort {
public:
    IndexedSerialPort(IndexedOutputFn fn, SimObject* owner, int width, const PortClock* clock,
                      int index);

    const double* GetValues(double T, const double* X) override;

    int32_t GetIndex() const { return SerialPort::GetIndex(); }

private:
    friend class SerialPort;
    const double* Call(double T, const double* X) { return CallIndexed(T, X); }
};
