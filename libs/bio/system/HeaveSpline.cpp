/*
 * Fits a closed cubic curve through values at angles around a ring and evaluates it. The
 * constructor fixes the knots and sizes the system; the caller then fills y, calls Fit to solve
 * for the second derivatives M and turn them into coefficients per interval, and calls Evaluate.
 * Fit must be repeated after a change of y, because Evaluate reads only the knots and the stored
 * coefficients.
 */
#include "system/HeaveSpline.h"

#include "PhysicalConstants.h"

#include <cmath>

namespace System {

HeaveSpline::HeaveSpline(const std::vector<double>& angles)
    : y(angles.size() + 1, 0.0), n(static_cast<int>(angles.size())) {
    a = angles;
    a.push_back(angles.empty() ? 2 * kPi : angles.front() + 2 * kPi);
    for (int j = 0; j < n; ++j)
        h.push_back(a[size_t(j + 1)] - a[size_t(j)]);
    A = Eigen::MatrixXd::Zero(n + 1, n + 1);
    b = Eigen::VectorXd::Zero(n + 1);
    M = Eigen::VectorXd::Zero(n + 1);
    qr = Eigen::ColPivHouseholderQR<Eigen::MatrixXd>(n + 1, n + 1);
    c0.assign(size_t(n), 0.0);
    c1 = c2 = c3 = c0;
}

void HeaveSpline::Fit() {
    if (n <= 0)
        return;
    auto H = [this](int j) { return h[size_t(j)]; };
    auto Y = [this](int j) { return y[size_t(j)]; };
    y[size_t(n)] = y[0];
    // Written in this order; a later write to an entry replaces the earlier one.
    for (int j = 1; j <= n - 1; ++j) {
        A(j, j - 1) = H(j - 1);
        A(j, j) = 2 * (H(j) + H(j - 1));
        A(j, j + 1) = H(j);
        b[j] = 6 * ((Y(j + 1) - Y(j)) / H(j) - (Y(j) - Y(j - 1)) / H(j - 1));
    }
    // Rows 0 and n state the same condition across the seam, so M[0] and M[n] come out equal and
    // the curvature continues over the closing knot.
    A(0, 0) = 2 * (H(n - 1) + H(0));
    A(0, 1) = H(0);
    A(0, n - 1) = H(n - 1);
    A(n, 1) = H(0);
    A(n, n - 1) = H(n - 1);
    A(n, n) = 2 * (H(n - 1) + H(0));
    b[0] = b[n] = 6 * ((Y(1) - Y(0)) / H(0) - (Y(n) - Y(n - 1)) / H(n - 1));
    qr.compute(A);
    M = qr.solve(b);
    for (int j = 0; j < n; ++j) {
        c0[size_t(j)] = Y(j);
        c1[size_t(j)] = (Y(j + 1) - Y(j)) / H(j) - M[j] * H(j) / 2 - (M[j + 1] - M[j]) * H(j) / 6;
        c2[size_t(j)] = M[j] / 2;
        c3[size_t(j)] = (M[j + 1] - M[j]) / (6 * H(j));
    }
}

double HeaveSpline::Evaluate(double phi) const {
    if (n <= 0)
        return -1.0;
    // Intervals are open on the left, so a_0 itself belongs to the end of the last one: with a_0 =
    // 0.5, an angle of 0.5 becomes about 6.78, the last knot.
    if (phi <= a[0])
        phi += 2 * kPi;
    for (int j = 0; j < n; ++j)
        if (a[size_t(j)] < phi && phi <= a[size_t(j + 1)]) {
            const double s = phi - a[size_t(j)];
            return c0[size_t(j)] + c1[size_t(j)] * s + c2[size_t(j)] * s * s +
                   c3[size_t(j)] * s * s * s;
        }
    return -1.0;
}

} // namespace System
