/*
 * Stateless scalar functions, linear scans over caller-owned arrays, and a release of heap memory
 * that also clears the caller's pointer.
 */
#include "NumericHelpers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

double AbsValue(double x) {
    return std::fabs(x);
}

int32_t MinInt(int32_t a, int32_t b) {
    return a < b ? a : b;
}

double MaxOfArray(const double values[], int32_t count) {
    if (count < 1)
        return std::numeric_limits<double>::quiet_NaN();
    // A NaN in element 0 stays the result, because comparisons with NaN are false.
    double best = values[0];
    for (int32_t i = 1; i < count; ++i)
        if (values[i] > best)
            best = values[i];
    return best;
}

double MinOfArray(const double values[], int32_t count) {
    if (count < 1)
        return std::numeric_limits<double>::quiet_NaN();
    double best = values[0];
    for (int32_t i = 1; i < count; ++i)
        if (values[i] < best)
            best = values[i];
    return best;
}

double* ZeroMatrix(uint32_t rows, uint32_t cols, double buffer[]) {
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    const uint64_t n = static_cast<uint64_t>(rows) * cols;
    for (uint64_t i = 0; i < n; ++i)
        buffer[i] = 0.0;
    return buffer;
}

// *array must come from malloc or its relatives; once cleared, a second call does nothing.
void FreeAndClear(char** array) {
    if (array != nullptr && *array != nullptr) {
        std::free(*array);
        *array = nullptr;
    }
}
