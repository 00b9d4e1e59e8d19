/*
 * Does small vector, quaternion, angle and table computations on arrays the caller owns. No
 * function keeps state between calls, so their order is free. The matrix and rotation functions
 * are built on the helpers of VectorHelpers.h. Degenerate input is met in two ways:
 * InterpolateTable throws, while the direction functions fall back to a fixed direction,
 * UnitDirection by asking FindNaN whether its division failed.
 */
#include "math/FisheryMath.h"

#include "PhysicalConstants.h"
#include "VectorHelpers.h"

#include <cmath>
#include <stdexcept>

namespace fishery {

void CopyArray(const double* source, double* destination, int n) {
    for (int i = 0; i < n; ++i)
        destination[i] = source[i];
}

void NormalizeQuaternion(double* q) {
    const double m = Norm(q, 4);
    if (std::fabs(m - 1.0) <= 1e-6)
        return;
    if (m > 1e-6) {
        for (int i = 0; i < 4; ++i)
            q[i] /= m;
    } else {
        // At a norm of 1e-6 or less a division would only magnify rounding noise. The vector part
        // is just as small, so w = 1 leaves the length practically 1.
        q[0] = 1.0;
    }
}

void RotateByQuaternion(const double* v, const double* q, double* out) {
    double R[9];
    QuaternionToRotationMatrix(q, R);
    MatrixTimesVector(v, R, out);
}

void AddMatrixTransposeTimesVector(const double* v, const double* M, double* out) {
    // The product needs its own array, since out already holds the sum it is added to.
    double product[3];
    MatrixTransposeTimesVector(v, M, product);
    AddArray(out, product, 3);
}

void TransformPoint(const double* v, const double* t, const double* M, double* out) {
    MatrixTimesVector(v, M, out);
    AddArray(out, t, 3);
}

void PointVelocity(const double* v, const double* omega, const double*, const double* r,
                   double* out) {
    CrossProduct(omega, r, out);
    AddArray(out, v, 3);
}

void MatrixTimesVector6(const double* M, const double* v, double* out) {
    for (int i = 0; i < 6; ++i)
        out[i] = DotProduct(M + 6 * i, v, 6);
}

double WrapAngleDifference(double a, double b) {
    const double d = a - b;
    if (d > -kPi && d < kPi)
        return d;
    // fmod keeps the sign of e, hence the two returns. For a = 3 and b = -3, d is 6, e 9.142 and f
    // 2.858, which gives -0.283; swapping a and b gives 0.283.
    const double e = d + kPi;
    const double f = std::fmod(e, 2.0 * kPi);
    return e >= 0.0 ? f - kPi : f + kPi;
}

void PickReferenceAxis(const double* v, int n, double* out) {
    for (int i = 0; i < n; ++i)
        out[i] = 0.0;
    // Entry 1 may be written, so n must be at least 2.
    out[v[0] < 0.9 ? 0 : 1] = 1.0;
}

double InterpolateTable(double x, const double* xs, const double* ys, int n) {
    if (n < 1 || x < xs[0] || x > xs[n - 1])
        throw std::domain_error("The requested value is out of range");
    // One point has no segment: lo and hi would coincide and the slope be 0 / 0.
    if (n == 1)
        return ys[0];
    // Bisection for xs[lo] <= x <= xs[hi] with hi = lo + 1.
    int lo = 0;
    int hi = n - 1;
    // With xs = 0, 10, 20, 30 and x = 12, mid = 1 raises lo to 1, then mid = 2 lowers hi to 2.
    // Equal neighbours in xs would make the slope divide by zero.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (x < xs[mid])
            hi = mid;
        else
            lo = mid;
    }
    return ys[lo] + (ys[hi] - ys[lo]) / (xs[hi] - xs[lo]) * (x - xs[lo]);
}

int MaxInt(int a, int b) {
    return b < a ? a : b;
}

double MaxDouble(double a, double b) {
    return a > b ? a : b;
}

double MinDouble(double a, double b) {
    return a < b ? a : b;
}

void RotateAboutZ(const double* v, double angle, double* out) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    out[0] = c * v[0] - s * v[1];
    out[1] = s * v[0] + c * v[1];
    out[2] = v[2];
}

double Sign(double x) {
    return x >= 0.0 ? 1.0 : -1.0;
}

void UnitAndNormal2D(const double* v, bool flag, double* unit, double* normal) {
    const double length = Norm(v, 2);
    if (length > 1e-60) {
        unit[0] = v[0] / length;
        unit[1] = v[1] / length;
    } else {
        unit[0] = 0.6;
        unit[1] = 0.8;
    }
    // For the unit vector (1, 0) the normal is (0, -1) with flag set and (0, 1) without.
    if (flag) {
        normal[0] = unit[1];
        normal[1] = -unit[0];
    } else {
        normal[0] = -unit[1];
        normal[1] = unit[0];
    }
}

double PlaneDistance(const double* p, const double* q, const double* n) {
    return DotProduct3(n, p) - DotProduct3(n, q);
}

double UnitDirection(const double* a, const double* b, double* out) {
    SubtractArrays(b, a, out, 3);
    const double length = Norm(out, 3);
    // Divides without testing the length first: coinciding points give 0 / 0, a NaN that the check
    // below replaces.
    for (int i = 0; i < 3; ++i)
        out[i] /= length;
    if (FindNaN(out, 3) >= 0) {
        out[0] = 1.0;
        out[1] = 0.0;
        out[2] = 0.0;
        return std::isnan(length) ? 0.0 : length;
    }
    return length;
}

int FindNaN(const double* values, int n) {
    for (int i = 0; i < n; ++i)
        if (std::isnan(values[i]))
            return i;
    return -1;
}

} // namespace fishery
