/*
 * Stores samples at head and takes them from tail, both running modulo the capacity. Equal indices
 * mean either empty or full, and the full flag tells which.
 */
#include "MeasurementBuffer.h"

void MeasurementBuffer::Push(double time, double value) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    entries[head] = Entry{time, value};
    // With the ring full, head stood on tail, so the oldest entry was just overwritten.
    if (full)
        tail = (tail + 1) % kCapacity;
    head = (head + 1) % kCapacity;
    full = head == tail;
}

uint64_t MeasurementBuffer::Size() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (full)
        return kCapacity;
    // After a wrap, head 2 and tail 1020 give 2 + 1024 - 1020 = 6.
    return head >= tail ? head - tail : head + kCapacity - tail;
}

bool MeasurementBuffer::IsEmpty() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return !full && head == tail;
}

double MeasurementBuffer::FrontTime() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return entries[tail].time;
}

double MeasurementBuffer::FrontValue() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return entries[tail].value;
}

void MeasurementBuffer::Pop() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (IsEmpty())
        return;
    full = false;
    tail = (tail + 1) % kCapacity;
}
