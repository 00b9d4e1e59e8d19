#include "PortGuard.h"

#include "SerialPort.h"

#include <limits>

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
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (mode == kFirstPass) {
        port->FillFallback(kNaN);
        return;
    }
    if (mode != kSecondPass)
        return;
    if (IsUnfinished(port)) {
        if (pending != nullptr) {
            port->FillFallback(0.0);
            pending->FillFallback(kNaN);
        } else {
            port->FillFallback(kNaN);
        }
        return;
    }
    if (pending == nullptr)
        pending = port;
}
