#include "SerialPort.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "MemberFunctionParts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

const char* const kAlgebraicLoop = "Algebraic loop detected in signal port dependency.\n";

} // namespace

SerialPort::SerialPort(OutputFn fn_, SimObject* owner_, int width_, CPrintDuringExec* logger_)
    : direct(Resolve(fn_)), callee(owner_), width(width_), owner(owner_), logger(logger_), fn(fn_) {
    if (direct == nullptr) {
        direct = &SerialPort::CallMember;
        callee = this;
    }
}

const double* SerialPort::CallMember(void* port, double T, const double* X) {
    auto* self = static_cast<SerialPort*>(port);
    return (self->owner->*self->fn)(T, X);
}

namespace {

// The plain function a pointer to member stands for, when it is neither virtual nor
// adjusts the object pointer.
template <class Direct, class Member>
Direct ResolveMember(Member fn) {
    MemberFunctionParts parts{};
    if (!SplitMemberFunction(fn, parts) || parts.function == 0 || (parts.function & 1) != 0 ||
        parts.adjustment != 0)
        return nullptr;
    return reinterpret_cast<Direct>(parts.function);
}

} // namespace

SerialPort::DirectOutputFn SerialPort::Resolve(OutputFn fn) {
    return ResolveMember<DirectOutputFn>(fn);
}

SerialPort::DirectIndexedOutputFn SerialPort::Resolve(IndexedOutputFn fn) {
    return ResolveMember<DirectIndexedOutputFn>(fn);
}

SerialPort::SerialPort(SimObject* owner_, int width_, CPrintDuringExec* logger_)
    : width(width_), owner(owner_), logger(logger_) {}

// The two commonest reads stay in line: a result already published for this evaluation,
// and the first read of an evaluation on a port that is not guarded (the state machine's
// reset to idle and its evaluation, in the same order). The rest, the loop error and the
// guarded reads, go through the state machine.
const double* SerialPort::GetValues(double T, const double* X) {
    const uint64_t now = *evaluation;
    if (published.load(std::memory_order_relaxed) == now)
        return result;
    if (stamp != now && state != kGuarded) {
        stamp = now;
        state = kEvaluating;
        const double* values = Invoke(T, X);
        result = values;
        state = kDone;
        // The stamp still holds this evaluation's count (a read of this port during the call
        // would have raised the loop error), and reading it back keeps one register free.
        published.store(stamp, std::memory_order_release);
        return values;
    }
    return EvaluateOutOfLine(T, X);
}

const double* SerialPort::EvaluateOutOfLine(double T, const double* X) {
    return Evaluate(this, T, X);
}

void SerialPort::RaiseAlgebraicLoop() const {
    if (logger != nullptr)
        logger->LogAndThrow(kAlgebraicLoop);
    throw CExceptions(kAlgebraicLoop);
}

void SerialPort::Guard(PortGuard* guard_) {
    Withdraw();
    state = kGuarded;
    guard = guard_;
    if (fallback.empty())
        fallback.assign(static_cast<size_t>(std::max(width, 0)),
                        std::numeric_limits<double>::quiet_NaN());
}

void SerialPort::Unguard() {
    Withdraw();
    state = kIdle;
    guard = nullptr;
    std::vector<double>().swap(fallback);
}

void SerialPort::FillFallback(double value) {
    Withdraw();
    state = kGuarded;
    fallback.assign(static_cast<size_t>(std::max(width, 0)), value);
}

IndexedSerialPort::IndexedSerialPort(IndexedOutputFn fn_, SimObject* owner_, int width_,
                                     CPrintDuringExec* logger_, int index_)
    : SerialPort(owner_, width_, logger_), indexedFn(fn_), index(index_), direct(Resolve(fn_)),
      callee(owner_) {
    if (direct == nullptr) {
        direct = &IndexedSerialPort::CallMember;
        callee = this;
    }
}

const double* IndexedSerialPort::CallMember(void* port, double T, const double* X, int index) {
    auto* self = static_cast<IndexedSerialPort*>(port);
    return (self->GetOwner()->*self->indexedFn)(T, X, index);
}

const double* IndexedSerialPort::GetValues(double T, const double* X) {
    if (IsPublished())
        return StoredResult();
    return EvaluateOutOfLine(T, X);
}

const double* IndexedSerialPort::EvaluateOutOfLine(double T, const double* X) {
    return Evaluate(this, T, X);
}
