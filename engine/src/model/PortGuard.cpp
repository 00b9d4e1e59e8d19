#include "PortGuard.h"

#include "SerialPort.h"

#include <limits>

bool PortGuard::IsUnfinished(SerialPort* port) const {
    if (unfinished == nullptr)
        return false;
    for (const auto& entry : *unfinished)
        if (entry.second.count(port) != 0)
            return true;
    return false;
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
