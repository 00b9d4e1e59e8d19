#pragma once

#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "PortGuard.h"
#include "SimObject.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CPrintDuringExec;

// The port made for one output port of a source object, shared by every input connected
// to it. Its function runs at most once between two resets: later reads in the same cycle
// get the stored pointer (owned by the source). A read while the function is still running
// means direct feed-through in a loop, which is an error.
class SerialPort : public ISignalPort {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kDone = 1;
    static constexpr int32_t kEvaluating = 2;
    static constexpr int32_t kGuarded = 3;

    SerialPort(OutputFn fn, SimObject* owner, int width, CPrintDuringExec* logger);
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const double* GetValues(double T, const double* X) override;

    // Every change of the state by hand withdraws the published result, so that the next
    // read, on any thread, goes through the state machine.
    void SetState(int32_t state_) {
        Withdraw();
        state = state_;
    }
    int32_t GetState() const { return state; }
    // Back to idle for the next cycle; a guarded port stays guarded.
    void Reset() {
        Withdraw();
        if (state != kGuarded)
            state = kIdle;
    }
    // Ties the port to the model's evaluation counter: a port read in a later evaluation
    // than its last one counts as reset, so resetting all ports costs one increment
    // instead of a write to every port.
    void FollowEvaluations(const uint64_t* counter) {
        Withdraw();
        evaluation = counter;
        stamp = *counter;
    }
    // Reads follow the guard's rules until Unguard; every read then evaluates afresh.
    void Guard(PortGuard* guard_);
    void Unguard();
    // Makes the port answer value in every element at its current (guarded) read.
    void FillFallback(double value);

    int32_t GetWidth() const { return width; }
    SimObject* GetOwner() const { return owner; }
    bool IsGuarded() const { return guard != nullptr; }

protected:
    // For the indexed classes, which bring their own function.
    SerialPort(SimObject* owner, int width, CPrintDuringExec* logger);

    // The read of every port class: the state machine, with port.Call running the source's
    // function. A result computed in the current evaluation is published with the
    // evaluation's count: a read that finds it there takes it at once.
    template <class Port>
    const double* Read(Port& port, double T, const double* X) {
        const uint64_t now = *evaluation;
        if (published.load(std::memory_order_relaxed) == now)
            return result;
        if (stamp != now) {
            stamp = now;
            if (state != kGuarded)
                state = kIdle;
        }
        if (state == kIdle) {
            state = kEvaluating;
            const double* values = nullptr;
            try {
                values = port.Call(T, X);
            } catch (...) {
                RaiseFromFunction();
            }
            result = values;
            state = kDone;
            // The stamp still holds now (a read of this port during the call would have
            // raised the loop error); reading it back spares a register across the call.
            published.store(stamp, std::memory_order_release);
            return values;
        }
        if (state == kDone)
            return result;
        if (state == kEvaluating)
            RaiseAlgebraicLoop();
        return ReadGuarded(port, T, X);
    }
    // The result when it is published for the current evaluation, else null. The acquire
    // pairs with the release of the publishing thread, so the result is complete.
    const double* PublishedResult() const {
        return published.load(std::memory_order_acquire) == *evaluation ? result : nullptr;
    }
    [[noreturn]] void RaiseAlgebraicLoop() const;
    // In a catch block around the source's function: names the source when the function
    // threw no standard exception.
    [[noreturn]] void RaiseFromFunction() const;

private:
    // Guarded reads happen only while initial conditions are worked out. Out of line, they
    // leave the common reads a short function that saves and restores fewer registers.
    template <class Port>
    [[gnu::noinline]] const double* ReadGuarded(Port& port, double T, const double* X) {
        state = kEvaluating;
        guard->Check(this);
        if (state == kGuarded)
            return fallback.data();
        try {
            result = port.Call(T, X);
        } catch (...) {
            RaiseFromFunction();
        }
        guard->ClearPending();
        if (state == kGuarded)
            return fallback.data();
        state = kGuarded;
        return result;
    }

    const double* Call(double T, const double* X) { return (owner->*fn)(T, X); }
    void Withdraw() { published.store(kNotPublished, std::memory_order_relaxed); }

    static constexpr uint64_t kNotPublished = ~uint64_t{0};
    // The counter of a port that follows no evaluations: it is reset by hand only.
    static constexpr uint64_t kNoEvaluations = 0;

    // What a read touches comes first, next to the table of virtual functions: a model
    // reads thousands of ports per evaluation.
    // The evaluation whose result is stored and final, or kNotPublished.
    std::atomic<uint64_t> published{kNotPublished};
    const uint64_t* evaluation = &kNoEvaluations;
    const double* result = nullptr;
    uint64_t stamp = 0;
    int32_t state = kIdle;
    int32_t width;
    SimObject* owner;
    OutputFn fn = nullptr;
    CPrintDuringExec* logger;
    PortGuard* guard = nullptr;
    std::vector<double> fallback; // sized only while the port is guarded
};

// A port for an output that the source registered with an index: its one function serves
// several outputs and tells them apart by the index.
class IndexedSerialPort : public SerialPort {
public:
    IndexedSerialPort(IndexedOutputFn fn, SimObject* owner, int width, CPrintDuringExec* logger,
                      int index);

    const double* GetValues(double T, const double* X) override;

    int32_t GetIndex() const { return index; }

private:
    friend class SerialPort;
    const double* Call(double T, const double* X) { return (GetOwner()->*indexedFn)(T, X, index); }

    IndexedOutputFn indexedFn;
    int32_t index;
};
