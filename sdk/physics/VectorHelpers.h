#pragma once

// Small free functions on plain double arrays and on Vec3. Conventions fixed for every
// caller: 3-vectors are (x, y, z); 3x3 matrices are nine doubles row by row (element (r, c)
// at 3r + c); quaternions are (w, x, y, z), scalar first; the 4x3 rate matrix is twelve
// doubles row by row. Element-wise functions run over increasing indices and accept an
// output that is one of the inputs; functions marked "distinct" need an output that shares
// no storage with an input. None of them allocates or fails. The 3-vector products are
// inline: cable and net elements call them per node in their derivatives.

#include <cmath>

// A point or vector in the global frame: x north, y east, z down [m, m/s, N ...].
struct Vec3 {
    double x, y, z;
};

// These four take Vec3 or any other struct of three members x, y and z (the single-precision
// vectors of mesh files) and compute in the members' type.
template <class V>
auto Dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <class V>
auto Length(const V& a) {
    return std::sqrt(Dot(a, a));
}

template <class V>
V Minus(const V& a, const V& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

template <class V>
V Cross(const V& a, const V& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// a += b.
inline void AddTo(Vec3& a, const Vec3& b) {
    a.x += b.x;
    a.y += b.y;
    a.z += b.z;
}

// a *= s.
inline void Scale(Vec3& a, double s) {
    a.x *= s;
    a.y *= s;
    a.z *= s;
}

// Volume of a sphere of the given diameter.
double SphereVolume(double diameter);
// Euclidean norm of the first n values; 0 for n <= 0.
double Norm(const double* a, int n);
// Scales v to unit length and returns its length before the call. A zero vector has no
// direction: it becomes (1, 0, 0) and 0 is returned.
double Normalize3(double* v);
double* AddArray(double* a, const double* b, unsigned n);
void ScaleArray(double* a, double s, unsigned n);
void ScaledCopy(const double* a, double s, double* out, unsigned n);
void SubtractArrays(const double* a, const double* b, double* out, unsigned n);
// out = a x b (distinct).
inline void CrossProduct(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

inline double DotProduct3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Euclidean norm of a 3-vector.
inline double Norm3(const double* a) {
    return std::sqrt(DotProduct3(a, a));
}

double DotProduct(const double* a, const double* b, unsigned n);
// Rate of the quaternion q under the body-frame angular velocity w [rad/s], plus a term
// (1 - |q|^2) * 0.5 / k * q that pulls |q| back to 1 with the time constant k [s] so that
// an integrated quaternion does not drift in norm (out distinct).
void QuaternionDerivative(const double* w, const double* q, double* out, double k);
// out = M v (distinct).
void MatrixTimesVector(const double* v, const double* M, double* out);
// out = M^T v (distinct).
void MatrixTransposeTimesVector(const double* v, const double* M, double* out);
// The rotation matrix of q, taking body-frame components to the global frame; q is used
// as given, without normalising it.
void QuaternionToRotationMatrix(const double* q, double* R);
// G with dq/dt = G w for a body angular velocity w (the kinematic part of
// QuaternionDerivative).
void QuaternionRateMatrix(const double* q, double* G);
