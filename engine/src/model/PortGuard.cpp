/*
 * Keeps per-object sets of unfinished ports with a holder count for each port, and picks what a
 * guarded read returns. The read calls Check before it runs the port's function; a fallback chosen
 * there marks the port guarded again, and SerialPort then returns the stored values. The pending
 * port links an outer read to the reads its function makes.
 */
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

void UnfinishedPorts::Count(const PortSet& ports, int step) {
    for (SerialPort* port : ports) {
        const auto found = holders.emplace(port, 0).first;
        found->second += step;
        if (found->second == 0)
            holders.erase(found);
    }
}

void UnfinishedPorts::Set(const std::string& object, PortSet ports) {
    PortSet& held = byObject[object];
    // The old set leaves the counts before it is replaced: a port in both sets goes from 1 to 0,
    // is erased, and comes back at 1.
    Count(held, -1);
    held = std::move(ports);
    Count(held, +1);
}

void UnfinishedPorts::Erase(const std::string& object) {
    const auto found = byObject.find(object);
    if (found == byObject.end())
        return;
    Count(found->second, -1);
    byObject.erase(found);
}

const UnfinishedPorts::PortSet& UnfinishedPorts::Of(const std::string& object) const {
    static const PortSet kNone;
    const auto found = byObject.find(object);
    return found != byObject.end() ? found->second : kNone;
}

bool PortGuard::IsUnfinished(SerialPort* port) const {
    return unfinished != nullptr && unfinished->Holds(port);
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
            // Marking the pending port while its function still runs makes its read drop the
            // computed result and return NaN.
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
