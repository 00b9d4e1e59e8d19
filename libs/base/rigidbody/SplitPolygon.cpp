/*
 * Cuts a polygon by a line in two passes: the first counts positive vertices and sign changes,
 * which fixes where the negative part starts; the second writes both parts at once. The input must
 * not point into the output lists, as these are resized and overwritten.
 */
#include "SplitPolygon.h"

#include <algorithm>

namespace rigidbody {

namespace {

// Grows the list to at least size, keeping what it holds.
void EnsureSize(std::vector<double>& list, size_t size) {
    if (list.size() < size)
        list.resize(size);
}

} // namespace

void SplitPolygon(int n, const double* x, const double* y, std::vector<double>& outX,
                  std::vector<double>& outY, int& nPos, int& nNeg, double a, double b, double k) {
    if (n <= 0) {
        nPos = nNeg = 0;
        return;
    }
    if (a == 0.0 && b == 0.0 && k == 0.0) {
        EnsureSize(outX, static_cast<size_t>(n));
        EnsureSize(outY, static_cast<size_t>(n));
        std::copy(x, x + n, outX.begin());
        std::copy(y, y + n, outY.begin());
        nPos = 0;
        nNeg = n;
        return;
    }
    auto m = [&](int i) { return a * x[i] + b * y[i] + k; };
    int f = 0, g = 0;
    double prev = m(n - 1);
    for (int i = 0; i < n; ++i) {
        const double mi = m(i);
        f += mi > 0.0 ? 1 : 0;
        // A vertex on the line counts for the edge into it and the edge out of it, so it enters
        // both parts twice.
        g += mi * prev <= 0.0 ? 1 : 0;
        prev = mi;
    }
    EnsureSize(outX, static_cast<size_t>(n + 2 * g));
    EnsureSize(outY, static_cast<size_t>(n + 2 * g));
    const int negStart = f + g;
    int pos = 0, neg = 0;
    prev = m(n - 1);
    for (int i = 0; i < n; ++i) {
        const double mi = m(i);
        if (mi * prev <= 0.0) {
            // The edge from vertex i - 1 crosses (or touches) the line.
            const int j = i == 0 ? n - 1 : i - 1;
            // Equal values here are both 0, and the division would be 0 / 0. For mi = 1 and prev =
            // -3, lambda is 0.25, a quarter of the way from vertex i to j.
            const double lambda = mi == prev ? 0.0 : mi / (mi - prev);
            const double cx = (1.0 - lambda) * x[i] + lambda * x[j];
            const double cy = (1.0 - lambda) * y[i] + lambda * y[j];
            outX[pos] = cx;
            outY[pos] = cy;
            ++pos;
            outX[negStart + neg] = cx;
            outY[negStart + neg] = cy;
            ++neg;
        }
        if (mi > 0.0) {
            outX[pos] = x[i];
            outY[pos] = y[i];
            ++pos;
        } else if (mi < 0.0) {
            outX[negStart + neg] = x[i];
            outY[negStart + neg] = y[i];
            ++neg;
        }
        prev = mi;
    }
    nPos = f + g;
    nNeg = neg;
}

} // namespace rigidbody
