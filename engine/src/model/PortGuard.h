#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class SerialPort;

// object name -> the ports made for the output ports that object reported unfinished
using UnfinishedPortMap = std::map<std::string, std::set<SerialPort*>>;

// Decides what a guarded port answers while initial conditions are worked out. In the first
// pass nothing is known yet, so every guarded output reads as NaN. In the second pass a
// guarded output is computed, unless it is an unfinished output (NaN when read directly) or
// its function reads one (the unfinished output then reads as zeros to that function, and
// the reading output as NaN).
class PortGuard {
public:
    static constexpr int32_t kFirstPass = 0;
    static constexpr int32_t kSecondPass = 1;

    // The map is borrowed; the model keeps it up to date between calls.
    explicit PortGuard(const UnfinishedPortMap* unfinished_) : unfinished(unfinished_) {}

    void EnterSecondPass() { mode = kSecondPass; }
    void ClearPending() { pending = nullptr; }
    // Called by a guarded port that is about to evaluate; may mark it (and the pending
    // port) to answer with its fallback values instead.
    void Check(SerialPort* port);

    // The fallback values of the ports it guards, as wide as each port: all NaN from
    // Adopt until Check chooses others.
    void Adopt(const SerialPort* port);
    void Forget(const SerialPort* port) { fallbacks.erase(port); }
    const double* Fallback(const SerialPort* port) { return fallbacks[port].data(); }

    int32_t GetMode() const { return mode; }
    SerialPort* GetPending() const { return pending; }

private:
    bool IsUnfinished(SerialPort* port) const;
    // The port answers value in every element at its current read.
    void AnswerFallback(SerialPort* port, double value);

    const UnfinishedPortMap* unfinished;
    int32_t mode = kFirstPass;
    SerialPort* pending = nullptr;
    std::map<const SerialPort*, std::vector<double>> fallbacks;
};
