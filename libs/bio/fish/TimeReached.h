#pragma once

#include <cstdint>

namespace Fish {

// The engine's time adds its fixed step up (t += h): after ten steps of 0.1 it reads
// 0.9999999999999999, not 1. A time within 1e-9 steps of a due time has reached it, as the
// engine counts its own output and end times. Without a fixed step (step 0) the comparison
// is exact.
inline bool TimeReached(double t, double due, double step) {
    return t >= due - 1e-9 * step;
}

// A time no more than 1e-9 steps past the last one allowed.
inline bool TimeWithin(double t, double last, double step) {
    return t <= last + 1e-9 * step;
}

// The whole seconds of t that output file names carry, counted as TimeReached does: the file
// due at 1 s is named 1 even when the time reads 0.9999999999999999.
inline int32_t WholeSeconds(double t, double step) {
    return static_cast<int32_t>(t + 1e-9 * step);
}

} // namespace Fish
