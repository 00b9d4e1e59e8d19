#pragma once

#include <cmath>

namespace environment {

// The last level k whose depth L[k] does not exceed zc = max(z, 0) (level 0 above the first
// boundary), with the fraction fz of the way to level k + 1. Returns n - 1 when zc is at or
// below the deepest level, where fz is not set. L ascends; n >= 1.
inline int FindLevel(const double* L, int n, double z, double& fz) {
    const double zc = z > 0.0 ? z : 0.0;
    int k = 0;
    while (k < n - 1 && zc >= L[k + 1])
        ++k;
    if (k < n - 1)
        fz = (zc - L[k]) / (L[k + 1] - L[k]);
    return k;
}

// The cell i of X >= 0 on the n >= 2 lines of a grid d > 0 apart, with the fraction of the
// way to line i + 1: the quotient and remainder of fmod(X, d), exactly, at a fraction of its
// cost. The fused multiply-add gives X - i d without rounding; a quotient rounded up onto the
// next line is taken back. A point within rounding of the last line reads the last cell at
// its far side.
inline double FindCell(double X, double d, int n, int& i) {
    i = static_cast<int>(X / d);
    double r = std::fma(-static_cast<double>(i), d, X);
    if (r < 0.0) {
        --i;
        r += d;
    }
    if (i > n - 2) {
        i = n - 2;
        return 1.0;
    }
    return r / d;
}

} // namespace environment
