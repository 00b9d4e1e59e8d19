#pragma once

#include <vector>

namespace rigidbody {

// Splits the polygon (x_i, y_i), i < n, along the line m = a x + b y + k = 0: the part with
// m > 0 goes to indices 0 ... nPos - 1 of the output lists, the part with m < 0 after it
// (nNeg points). Crossing points enter both parts, a vertex on the line only as a crossing
// point, and both parts keep the outline's direction. With a = b = k = 0 the whole polygon is
// the negative part. The output lists are resized to n + 2g when shorter, g the number of
// sign changes: a caller that reserves that capacity once allocates nothing here.
void SplitPolygon(int n, const double* x, const double* y, std::vector<double>& outX,
                  std::vector<double>& outY, int& nPos, int& nNeg, double a, double b, double k);

} // namespace rigidbody
