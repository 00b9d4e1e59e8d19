/*
 * Plain loops and written-out formulas for arrays, quaternions and row-ordered 3x3 matrices, with
 * no shared state. Normalize3 builds on Norm and QuaternionDerivative on DotProduct; the others
 * stand alone.
 */
#include "VectorHelpers.h"

#include <cmath>

double SphereVolume(double diameter) {
    // The factor is pi / 6: a diameter of 2 gives 4.18879.
    return diameter * 0.5235987755982988 * diameter * diameter;
}

double Norm(const double* a, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += a[i] * a[i];
    return std::sqrt(sum);
}

double Normalize3(double* v) {
    const double length = Norm(v, 3);
    // Components near 1e-200 have squares that underflow to 0, so such a tiny vector also takes
    // this branch and loses its direction.
    if (length == 0.0) {
        v[0] = 1.0;
        v[1] = 0.0;
        v[2] = 0.0;
        return 0.0;
    }
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
    return length;
}

double* AddArray(double* a, const double* b, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        a[i] += b[i];
    return a;
}

void ScaleArray(double* a, double s, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        a[i] *= s;
}

void ScaledCopy(const double* a, double s, double* out, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        out[i] = s * a[i];
}

void SubtractArrays(const double* a, const double* b, double* out, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        out[i] = a[i] - b[i];
}

double DotProduct(const double* a, const double* b, unsigned n) {
    double sum = 0.0;
    for (unsigned i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void QuaternionDerivative(const double* w, const double* q, double* out, double k) {
    // Zero at unit norm, positive for a short q and negative for a long one: |q|^2 = 0.98 with k =
    // 1 gives c = 0.01, so q grows. k is a divisor and must not be 0.
    const double c = (1.0 - DotProduct(q, q, 4)) * (0.5 / k);
    out[0] = 0.5 * (-q[1] * w[0] - q[2] * w[1] - q[3] * w[2]) + c * q[0];
    out[1] = 0.5 * (q[0] * w[0] - q[3] * w[1] + q[2] * w[2]) + c * q[1];
    out[2] = 0.5 * (q[0] * w[1] + q[3] * w[0] - q[1] * w[2]) + c * q[2];
    out[3] = 0.5 * (q[0] * w[2] + q[1] * w[1] - q[2] * w[0]) + c * q[3];
}

void MatrixTimesVector(const double* v, const double* M, double* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = M[3 * r] * v[0] + M[3 * r + 1] * v[1] + M[3 * r + 2] * v[2];
}

void MatrixTransposeTimesVector(const double* v, const double* M, double* out) {
    // Steps down the columns of M, whose elements lie 3 apart. For a rotation matrix the transpose
    // is the inverse, so this takes global components back to the body frame.
    for (int c = 0; c < 3; ++c)
        out[c] = M[c] * v[0] + M[3 + c] * v[1] + M[6 + c] * v[2];
}

void QuaternionToRotationMatrix(const double* q, double* R) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    // The formulas hold for a unit q only: (0, 0, 0, 2) would give R[0] = -7, which is no
    // rotation.
    R[0] = 1.0 - 2.0 * (y * y + z * z);
    R[1] = 2.0 * (x * y - w * z);
    R[2] = 2.0 * (x * z + w * y);
    R[3] = 2.0 * (x * y + w * z);
    R[4] = 1.0 - 2.0 * (x * x + z * z);
    R[5] = 2.0 * (y * z - w * x);
    R[6] = 2.0 * (x * z - w * y);
    R[7] = 2.0 * (y * z + w * x);
    R[8] = 1.0 - 2.0 * (x * x + y * y);
}

void QuaternionRateMatrix(const double* q, double* G) {
    // Row r holds the factors of w in the rate of q[r]. The pull towards unit norm is not
    // included, so a q integrated with G alone can drift.
    G[0] = -0.5 * q[1];
    G[1] = -0.5 * q[2];
    G[2] = -0.5 * q[3];
    G[3] = 0.5 * q[0];
    G[4] = -0.5 * q[3];
    G[5] = 0.5 * q[2];
    G[6] = 0.5 * q[3];
    G[7] = 0.5 * q[0];
    G[8] = -0.5 * q[1];
    G[9] = -0.5 * q[2];
    G[10] = 0.5 * q[1];
    G[11] = 0.5 * q[0];
}
