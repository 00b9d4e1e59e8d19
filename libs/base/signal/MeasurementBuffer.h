#pragma once

#include <cstdint>
#include <mutex>

// A fixed ring of samples waiting for their release, 1024 at most: a new sample into a full
// ring drops the oldest. Every operation takes the ring's lock, which is recursive because
// the operations call one another. Nothing is allocated after construction.
class MeasurementBuffer {
public:
    static constexpr uint64_t kCapacity = 1024;

    MeasurementBuffer() = default;
    MeasurementBuffer(const MeasurementBuffer&) = delete;
    MeasurementBuffer& operator=(const MeasurementBuffer&) = delete;

    void Push(double time, double value);
    uint64_t Size() const;
    bool IsEmpty() const;
    // The oldest sample's release time [s] and value; the buffer must not be empty.
    double FrontTime() const;
    double FrontValue() const;
    // Drops the oldest sample; nothing on an empty buffer.
    void Pop();

private:
    struct Entry {
        double time; // release time [s]
        double value;
    };
    mutable std::recursive_mutex lock;
    Entry entries[kCapacity] = {};
    uint64_t head = 0; // where the next sample goes
    uint64_t tail = 0; // the oldest waiting sample
    bool full = false;
};
