#pragma once

#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "PortGuard.h"
#include "SimObject.h"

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

    void SetState(int32_t state_) { state = state_; }
    int32_t GetState() const { return state; }
    // Back to idle for the next cycle; a guarded port stays guarded.
    void Reset() {
        if (state != kGuarded)
            state = kIdle;
    }
    // Ties the port to the model's evaluation counter: a port read in a later evaluation
    // than its last one counts as reset, so resetting all ports costs one increment
    // instead of a write to every port.
    void FollowEvaluations(const uint64_t* counter) {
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
    template <class Port>
    const double* Evaluate(Port* port, double T, const double* X) {
        if (evaluation != nullptr && stamp != *evaluation) {
            stamp = *evaluation;
            Reset();
        }
        if (state == kDone)
            return result;
        if (state == kIdle) {
            state = kEvaluating;
            result = port->Invoke(T, X);
            state = kDone;
            return result;
        }
        if (state == kEvaluating)
            RaiseAlgebraicLoop();
        return EvaluateGuarded(port, T, X);
    }
    [[noreturn]] void RaiseAlgebraicLoop() const;

private:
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

    const double* Invoke(double T, const double* X) { return (owner->*fn)(T, X); }

    SimObject* owner;
    CPrintDuringExec* logger;
    int32_t state = kIdle;
    const double* result = nullptr;
    int32_t width;
    PortGuard* guard = nullptr;
    std::vector<double> fallback; // sized only while the port is guarded
    OutputFn fn = nullptr;
    const uint64_t* evaluation = nullptr;
    uint64_t stamp = 0;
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
    const double* Invoke(double T, const double* X) {
        return (GetOwner()->*indexedFn)(T, X, index);
    }

    IndexedOutputFn indexedFn;
    int32_t index;
};
