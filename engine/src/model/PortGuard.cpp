#include "PortGuard.h"

#include "SerialPort.h"

#include <algorithm>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

void PortGuard::Adopt(const SerialPort* port) {
    std::vector<double>& values = fallbacks[port];
    if (values.empty())
        values.assign(static_cast<size_t>(std::max(port->GetWidth(), 0)), kNaN);
}

void PortGuard::AnswerFallback(SerialPort* port, double value) {
    fallbacks[port].assign(static_cast<size_t>(std::max(port->GetWidth(), 0)), value);
    port->AnswerFallback(this);
}

bool PortGuard::IsUnfinished(SerialPort* port) const {
    if (unfinished == nullptr)
        return false;
    for (const auto& entry : *unfinished)
        if (entry.second.count(port) != 0)
            return true;
    return false;
}

void PortGuard::Check(SerialPort* port) {
    if (mode == kFirstPass) {
        AnswerFallback(port, kNaN);
        return;
    }
    if (mode != kSecondPass)
        return;
    if (IsUnfinished(port)) {
        if (pending != nullptr) {
            AnswerFallback(port, 0.0);
            AnswerFallback(pending, kNaN);
        } else {
            AnswerFallback(port, kNaN);
        }
        return;
    }
    if (pending == nullptr)
        pending = port;
}
