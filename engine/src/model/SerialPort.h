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
    // An output function as a plain function of the object, called without the dispatch of
    // a pointer to member.
    using DirectOutputFn = const double* (*)(void*, double, const double*);
    using DirectIndexedOutputFn = const double* (*)(void*, double, const double*, int);
    // Null when the pointer to member cannot be taken apart on this platform, is virtual, or
    // adjusts the object pointer.
    static DirectOutputFn Resolve(OutputFn fn);
    static DirectIndexedOutputFn Resolve(IndexedOutputFn fn);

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

    // The state machine shared by every port class; port->Invoke runs the source's function.
    // A result computed in the current evaluation is published with the evaluation's count:
    // a read that finds it there takes it at once.
    template <class Port>
    const double* Evaluate(Port* port, double T, const double* X) {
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
            result = port->Invoke(T, X);
            state = kDone;
            published.store(now, std::memory_order_release);
            return result;
        }
        if (state == kDone)
            return result;
        if (state == kEvaluating)
            RaiseAlgebraicLoop();
        return EvaluateGuarded(port, T, X);
    }
    // The result when it is published for the current evaluation, else null. The acquire
    // pairs with the release of the publishing thread, so the result is complete.
    const double* PublishedResult() const {
        return published.load(std::memory_order_acquire) == *evaluation ? result : nullptr;
    }
    // On the reading thread only (no ordering): the serial reads' fast path.
    bool IsPublished() const { return published.load(std::memory_order_relaxed) == *evaluation; }
    const double* StoredResult() const { return result; }
    [[noreturn]] void RaiseAlgebraicLoop() const;

private:
    [[gnu::noinline]] const double* EvaluateOutOfLine(double T, const double* X);

    template <class Port>
    const double* EvaluateGuarded(Port* port, double T, const double* X) {
        state = kEvaluating;
        guard->Check(this);
        if (state == kGuarded)
            return fallback.data();
        result = port->Invoke(T, X);
        guard->ClearPending();
        if (state == kGuarded)
            return fallback.data();
        state = kGuarded;
        return result;
    }

    // A read makes one plain call: to the output function itself with the object, or, when
    // that cannot be had, to CallMember with the port.
    const double* Invoke(double T, const double* X) { return direct(callee, T, X); }
    static const double* CallMember(void* port, double T, const double* X);
    void Withdraw() { published.store(kNotPublished, std::memory_order_relaxed); }

    static constexpr uint64_t kNotPublished = ~uint64_t{0};
    // The counter of a port that follows no evaluations: it is reset by hand only.
    static constexpr uint64_t kNoEvaluations = 0;

    // What a read touches comes first, on the object's first cache line with the table of
    // virtual functions: a model reads thousands of ports per evaluation.
    // The evaluation whose result is stored and final, or kNotPublished.
    std::atomic<uint64_t> published{kNotPublished};
    const uint64_t* evaluation = &kNoEvaluations;
    const double* result = nullptr;
    DirectOutputFn direct = nullptr; // what Invoke calls, with callee
    void* callee = nullptr;          // the owner, or this port for CallMember
    uint64_t stamp = 0;
    int32_t state = kIdle;
    int32_t width;
    SimObject* owner;
    CPrintDuringExec* logger;
    PortGuard* guard = nullptr;
    std::vector<double> fallback; // sized only while the port is guarded
    OutputFn fn = nullptr;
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
    [[gnu::noinline]] const double* EvaluateOutOfLine(double T, const double* X);
    const double* Invoke(double T, const double* X) { return direct(callee, T, X, index); }
    static const double* CallMember(void* port, double T, const double* X, int index);

    IndexedOutputFn indexedFn;
    int32_t index;
    DirectIndexedOutputFn direct; // the output function with the owner, or CallMember
    void* callee;                 // the owner, or this port for CallMember
};
