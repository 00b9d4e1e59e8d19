#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class SerialPort;

// U(O) for each object O: the ports made for the output ports that O reported unfinished.
// It also counts, for each port, the sets that hold it, so that asking whether any set
// holds a port takes no scan of them all (a scan per read made the set-up of a model with
// many such objects quadratic).
class UnfinishedPorts {
public:
    using PortSet = std::set<SerialPort*>;

    // Makes ports the object's set.
    void Set(const std::string& object, PortSet ports);
    void Erase(const std::string& object);
    // The object's set, empty when it has none.
    const PortSet& Of(const std::string& object) const;
    // Whether any object's set holds the port.
    bool Holds(SerialPort* port) const { return holders.count(port) != 0; }
    // The sets by object name, in ascending name order.
    const std::map<std::string, PortSet>& ByObject() const { return byObject; }

private:
    void Count(const PortSet& ports, int step);

    std::map<std::string, PortSet> byObject;
    std::unordered_map<SerialPort*, int> holders; // port -> sets that hold it (> 0)
};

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
    explicit PortGuard(const UnfinishedPorts* unfinished_) : unfinished(unfinished_) {}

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

    const UnfinishedPorts* unfinished;
    int32_t mode = kFirstPass;
    SerialPort* pending = nullptr;
    std::map<const SerialPort*, std::vector<double>> fallbacks;
};
