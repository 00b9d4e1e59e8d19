#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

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

    int32_t GetMode() const { return mode; }
    SerialPort* GetPending() const { return pending; }

private:
    bool IsUnfinished(SerialPort* port) const;

    const UnfinishedPortMap* unfinished;
    int32_t mode = kFirstPass;
    SerialPort* pending = nullptr;
};
