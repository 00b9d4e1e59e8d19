#pragma once

// Small functions on double arrays used by the gear models, beside the shared ones of
// VectorHelpers.h. 3-vectors are (x, y, z), quaternions (w, x, y, z), 3x3 matrices nine
// doubles row by row; the output is the last argument and may not alias an input unless
// stated.

namespace fishery {

void CopyArray(const double* source, double* destination, int n);
// Brings q back to unit length when it is off by more than 1e-6; a quaternion too short
// to have a direction becomes the identity's w = 1 with its vector part kept.
void NormalizeQuaternion(double* q);
// out = R(q) v.
void RotateByQuaternion(const double* v, const double* q, double* out);
// out += M^T v.
void AddMatrixTransposeTimesVector(const double* v, const double* M, double* out);
// out = M v + t.
void TransformPoint(const double* v, const double* t, const double* M, double* out);
// out = v + omega x r, the velocity of a point at r on a body moving with v and omega; the
// third argument is not used.
void PointVelocity(const double* v, const double* omega, const double* unused, const double* r,
                   double* out);
// out = M v for a 6x6 matrix stored row by row.
void MatrixTimesVector6(const double* M, const double* v, double* out);
// a - b brought into [-pi, pi), so that a turn towards a goes the short way.
double WrapAngleDifference(double a, double b);
// A unit axis not parallel to v: x unless v points mostly along +x, then y; out has n
// entries, from the third on zero.
void PickReferenceAxis(const double* v, int n, double* out);
// Linear interpolation in the ascending table (xs, ys) of n points; outside [xs[0],
// xs[n-1]] it throws std::domain_error.
double InterpolateTable(double x, const double* xs, const double* ys, int n);
int MaxInt(int a, int b);
double MaxDouble(double a, double b);
double MinDouble(double a, double b);
// v turned by angle [rad] about the z axis.
void RotateAboutZ(const double* v, double angle, double* out);
// 1 for x >= 0, else -1.
double Sign(double x);
// The unit vector of the 2-vector v (a fixed direction (0.6, 0.8) for a zero v) and its
// normal, turned clockwise when flag is set and anticlockwise otherwise.
void UnitAndNormal2D(const double* v, bool flag, double* unit, double* normal);
// n . p - n . q: the signed distance of p from the plane through q with unit normal n.
double PlaneDistance(const double* p, const double* q, const double* n);
// The distance |b - a|, with out the unit vector from a to b; coinciding points give the
// direction (1, 0, 0).
double UnitDirection(const double* a, const double* b, double* out);
// The index of the first NaN among n values, or -1.
int FindNaN(const double* values, int n);

} // namespace fishery
