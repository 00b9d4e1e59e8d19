#pragma once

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

} // namespace environment
