#pragma once

namespace baselib {

// The signal blocks' truth: any value but 0 is true, a NaN included.
inline bool IsTrue(double value) {
    return value != 0.0;
}

inline double TruthValue(bool value) {
    return value ? 1.0 : 0.0;
}

} // namespace baselib
