/*
 * Holds the out-of-line part of a port: state changes by hand, the move to and from a guard, and
 * the errors a read raises. One atomic word carries either an evaluation count with a state or a
 * guard's address with kGuarded, so its two low bits decide how the rest is read.
 */
#include "SerialPort.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "ObjectCallError.h"

namespace {

const char* const kAlgebraicLoop = "Algebraic loop detected in signal port dependency.\n";

} // namespace

// The ports lie one per cache line in the model's arena.
static_assert(sizeof(SerialPort) <= 64, "a port outgrew its cache line");
static_assert(sizeof(IndexedSerialPort) <= 64, "a port outgrew its cache line");

SerialPort::SerialPort(OutputFn fn_, SimObject* owner_, int width_, const PortClock* clock_)
    : clock(clock_), owner(owner_), fn(fn_), width(width_) {}

SerialPort::SerialPort(IndexedOutputFn fn_, SimObject* owner_, int width_, const PortClock* clock_,
                       int index_)
    : clock(clock_), owner(owner_), indexedFn(fn_), width(width_), index(index_) {}

const double* SerialPort::GetValues(double T, const double* X) {
    return Read(*this, T, X);
}

int32_t SerialPort::GetState() const {
    const uint64_t m = mark.load(std::memory_order_relaxed);
    if ((m & 3) == kGuarded)
        return kGuarded;
    // A state of an earlier evaluation is idle in this one.
    if ((m >> 2) != clock->evaluations)
        return kIdle;
    return static_cast<int32_t>(m & 3);
}

void SerialPort::SetState(int32_t state) {
    if (IsGuarded() || state == kGuarded)
        return;
    // With evaluations at 5, kDone is stored as 5 * 4 + 1 = 21, which no longer matches once the
    // count is 6.
    mark.store(state == kIdle ? uint64_t{kIdle}
                              : (clock->evaluations << 2) | static_cast<uint64_t>(state),
               std::memory_order_relaxed);
}

void SerialPort::RaiseAlgebraicLoop() const {
    if (clock->logger != nullptr)
        clock->logger->LogAndThrow(kAlgebraicLoop);
    throw CExceptions(kAlgebraicLoop);
}

void SerialPort::RaiseFromFunction() const {
    RethrowNamingObject(clock->logger, owner->GetName(), "an output port's function");
}

void SerialPort::Guard(PortGuard* guard) {
    const uint64_t m = mark.load(std::memory_order_relaxed);
    // A change of guard drops the fallback values kept by the old one; the same guard again keeps
    // them, as Adopt fills only an empty vector.
    if ((m & 3) == kGuarded && GuardOf(m) != guard)
        GuardOf(m)->Forget(this);
    guard->Adopt(this);
    mark.store(GuardedMark(guard), std::memory_order_relaxed);
}

void SerialPort::Unguard() {
    if (IsGuarded())
        GuardOf(mark.load(std::memory_order_relaxed))->Forget(this);
    mark.store(kIdle, std::memory_order_relaxed);
}

IndexedSerialPort::IndexedSerialPort(IndexedOutputFn fn_, SimObject* owner_, int width_,
                                     const PortClock* clock_, int index_)
    : SerialPort(fn_, owner_, width_, clock_, index_) {}

const double* IndexedSerialPort::GetValues(double T, const double* X) {
    // Passing the derived type makes the shared state machine run this class's Call, which hands
    // the index to the function.
    return Read(*this, T, X);
}
