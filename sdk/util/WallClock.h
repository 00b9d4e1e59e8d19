#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds of a steady clock: frame periods, frame ticks and the wall-clock budget of a
// run are wall time, which the processor-time clock() is not on Linux.
inline int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
