#pragma once

// The shape of a cable of given length hanging between two points, used to lay out the
// initial shape of lumped-mass cables. Global frame, z down: the cable sags towards larger z.

// The length out[0] and the rise out[1] of the curve a cosh(X/a) between X = -b and
// X = c - b.
void CatenaryLengthAndRise(double a, double b, double c, double out[2]);

// Finds the catenary parameter a and the horizontal distance e from the lowest point of
// the curve to the end (the start lies s - e before it) with
//     a (sinh(e/a) + sinh((s - e)/a)) = L   and   a (cosh((s - e)/a) - cosh(e/a)) = h
// for the horizontal span s > 0, the length L and the height difference h (end minus
// start). A fixed point on a for equal heights (at most 10^6 iterations) starts damped
// Newton steps on (a, e) (at most 200). True when both conditions hold to 1e-6; at a bound
// the last iterate stands and false is returned.
bool SolveCatenary(double h, double s, double L, double* a, double* e);

// A cable of length L from A to B. The first fields are the curve's record, which other
// libraries read: z(X) = A.z - (a cosh(X/a) + z0) over the horizontal coordinate X from the
// lowest point along direction, with A at X = x0 and B at X = x0 + s.
struct Catenary {
    enum Shape {
        kCurve,    // a hanging catenary
        kStraight, // L not longer than |B - A|: the straight line from A to B
        kVertical, // A above B (zero horizontal span): down from A and up to B
    };

    double x0;           // [m]
    double z0;           // -a cosh(x0/a) [m]
    double a;            // catenary parameter [m]
    double direction[2]; // horizontal unit vector from A to B; (1, 0) without a span
    double A[3];         // [m]
    double B[3];         // [m]
    double length;       // L [m]
    Shape shape;
    bool converged; // false when SolveCatenary stopped at a bound

    Catenary(const double* A_, const double* B_, double L);

    // The point at arc length sigma from A; PointAt(L) is B.
    void PointAt(double sigma, double out[3]) const;
};
