#include "SerialPort.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "ObjectCallError.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace {

const char* const kAlgebraicLoop = "Algebraic loop detected in signal port dependency.\n";

} // namespace

SerialPort::SerialPort(OutputFn fn_, SimObject* owner_, int width_, CPrintDuringExec* logger_)
    : width(width_), owner(owner_), fn(fn_), logger(logger_) {}

SerialPort::SerialPort(SimObject* owner_, int width_, CPrintDuringExec* logger_)
    : width(width_), owner(owner_), logger(logger_) {}

const double* SerialPort::GetValues(double T, const double* X) {
    return Read(*this, T, X);
}

void SerialPort::RaiseAlgebraicLoop() const {
    if (logger != nullptr)
        logger->LogAndThrow(kAlgebraicLoop);
    throw CExceptions(kAlgebraicLoop);
}

void SerialPort::RaiseFromFunction() const {
    RethrowNamingObject(logger, owner->GetName(), "an output port's function");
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
    : SerialPort(owner_, width_, logger_), indexedFn(fn_), index(index_) {}

const double* IndexedSerialPort::GetValues(double T, const double* X) {
    return Read(*this, T, X);
}
