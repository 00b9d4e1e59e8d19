#include "Catenary.h"

#include <cmath>

namespace {

constexpr double kTolerance = 1e-6;           // on the length and the rise [m]
constexpr long kMaxFixedPointSteps = 1000000; // L/s = 1.00001 needs some hundreds of thousands
constexpr int kMaxNewtonSteps = 200;
constexpr double kNewtonDamping = 0.9;

} // namespace

void CatenaryLengthAndRise(double a, double b, double c, double out[2]) {
    out[0] = a * (std::sinh(b / a) + std::sinh((c - b) / a));
    out[1] = a * (std::cosh((c - b) / a) - std::cosh(b / a));
}

bool SolveCatenary(double h, double s, double L, double* aOut, double* eOut) {
    // Symmetric start: a as if both ends were at the same height.
    double a = s;
    long steps = 0;
    while (std::fabs(2.0 * a * std::sinh(s / (2.0 * a)) - L) > kTolerance &&
           steps++ < kMaxFixedPointSteps)
        a = s / (2.0 * std::asinh(L / (2.0 * a)));
    double e = s / 2.0;
    double lr[2];
    CatenaryLengthAndRise(a, e, s, lr);
    double r0 = L - lr[0], r1 = h - lr[1];
    double norm = std::hypot(r0, r1);
    if (norm > kTolerance)
        for (int i = 0; i < kMaxNewtonSteps; ++i) {
            // The step taken from a residual within the tolerance is the last one.
            const bool last = norm <= kTolerance;
            const double l = s - e;
            const double m1 = std::sinh(l / a) + std::sinh(e / a);
            const double q = std::cosh(l / a) - std::cosh(e / a);
            // Derivatives of the length and the rise by a; by e they are -q and -m1.
            const double La = m1 - (l * std::cosh(l / a) + e * std::cosh(e / a)) / a;
            const double Ha = q - (l * std::sinh(l / a) - e * std::sinh(e / a)) / a;
            const double inv = 1.0 / (La * (-m1) - Ha * (-q));
            a += kNewtonDamping * inv * (-m1 * r0 + q * r1);
            e += kNewtonDamping * inv * (-Ha * r0 + La * r1);
            CatenaryLengthAndRise(a, e, s, lr);
            r0 = L - lr[0];
            r1 = h - lr[1];
            norm = std::hypot(r0, r1);
            if (last)
                break;
        }
    *aOut = a;
    *eOut = e;
    return norm <= kTolerance;
}

Catenary::Catenary(const double* A_, const double* B_, double L)
    : x0(0.0), z0(0.0), a(0.0), direction{1.0, 0.0}, A{A_[0], A_[1], A_[2]}, B{B_[0], B_[1], B_[2]},
      length(L), shape(kCurve), converged(true) {
    const double dx = B[0] - A[0], dy = B[1] - A[1], dz = B[2] - A[2];
    const double s = std::sqrt(dx * dx + dy * dy);
    if (s > 0.0) {
        direction[0] = dx / s;
        direction[1] = dy / s;
    }
    if (L <= std::sqrt(s * s + dz * dz)) {
        shape = kStraight;
        return;
    }
    if (s == 0.0) {
        shape = kVertical;
        return;
    }
    double e;
    converged = SolveCatenary(dz, s, L, &a, &e);
    x0 = e - s;
    z0 = -a * std::cosh(x0 / a);
}

void Catenary::PointAt(double sigma, double out[3]) const {
    switch (shape) {
    case kStraight:
        for (int i = 0; i < 3; ++i)
            out[i] = A[i] + sigma / length * (B[i] - A[i]);
        return;
    case kVertical: {
        // Down from A to the lowest point, then up to B.
        const double bottom = (A[2] + B[2] + length) / 2.0;
        const double down = bottom - A[2];
        out[0] = A[0];
        out[1] = A[1];
        out[2] = sigma <= down ? A[2] + sigma : bottom - (sigma - down);
        return;
    }
    case kCurve:
        break;
    }
    const double u = std::asinh((a * std::sinh(x0 / a) + sigma) / a);
    const double X = a * u - x0;
    out[0] = A[0] + direction[0] * X;
    out[1] = A[1] + direction[1] * X;
    out[2] = A[2] - (a * std::cosh(u) + z0);
}
