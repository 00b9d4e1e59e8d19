// The catenary that lumped-mass cables start on, against independent answers: the
// equal-height parameter by bisection, the arc length by summing short chords.
#include "Catenary.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Straight-line distance between two 3-D points, used both as the error of a curve point and as
// one chord in ArcLength.
double Distance(const double* p, const double* q) {
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
}

// The length of the curve between arc lengths s1 and s2 as a sum of n chords.
double ArcLength(const Catenary& c, double s1, double s2, int n) {
    double sum = 0.0, prev[3], next[3];
    c.PointAt(s1, prev);
    for (int i = 1; i <= n; ++i) {
        // The product is a double before it is divided by n, so there is no integer division. The
        // last step, i = n, lands on s2.
        c.PointAt(s1 + (s2 - s1) * i / n, next);
        sum += Distance(prev, next);
        std::copy(next, next + 3, prev);
    }
    return sum;
}

TEST(Catenary, EqualHeightsHangSymmetricallyWithTheBisectedParameter) {
    // 2 a sinh(s / 2a) = L for s = 10, L = 12, by bisection.
    double lo = 1.0, hi = 100.0;
    // The left side falls as a grows, from about 148 at a = 1 to about 10 at a = 100, so the root
    // for 12 is bracketed. A length that is too long raises lo, otherwise hi drops. Passes beyond
    // double precision change nothing.
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (2 * mid * std::sinh(5.0 / mid) > 12.0 ? lo : hi) = mid;
    }
    double a, e;
    ASSERT_TRUE(SolveCatenary(0.0, 10.0, 12.0, &a, &e));
    // With ends at equal height the low point is at half the span, and this is expected exactly,
    // not just within a tolerance.
    EXPECT_EQ(e, 5.0);
    EXPECT_NEAR(a, lo, 1e-6);
    EXPECT_NEAR(a, 4.6954, 1e-4);
    const double A[3] = {1, 2, 3}, B[3] = {1, 12, 3};
    const Catenary c(A, B, 12.0);
    EXPECT_EQ(c.shape, Catenary::kCurve);
    double mid[3];
    c.PointAt(6.0, mid);
    EXPECT_NEAR(mid[0], 1.0, 1e-12);
    EXPECT_NEAR(mid[1], 7.0, 1e-6); // the length holds to 1e-6
    // The sag at the low point is a (cosh(s / 2a) - 1). It is added to z because z grows downwards
    // here.
    EXPECT_NEAR(mid[2] - 3.0, lo * (std::cosh(5.0 / lo) - 1.0), 1e-6);
    EXPECT_NEAR(mid[2] - 3.0, 2.923, 1e-3);
}

TEST(Catenary, AsymmetricEndsAreMetAndTheCurveHangsBelowTheChord) {
    const double A[3] = {0, 0, 0}, B[3] = {10, 0, 5};
    const Catenary c(A, B, 14.0);
    ASSERT_TRUE(c.converged);
    double p[3];
    c.PointAt(14.0, p);
    EXPECT_LT(Distance(p, B), 1e-6);
    for (int i = 1; i < 14; ++i) {
        c.PointAt(i, p);
        // The chord drops 5 over a span of 10, so at p[0] its z is p[0] / 2, and a larger z is
        // lower. The ends are left out of the loop because there the curve touches the chord.
        EXPECT_GT(p[2], p[0] / 10 * 5) << i;
        EXPECT_NEAR(p[1], 0.0, 1e-12);
    }
}

TEST(Catenary, SolvedShapesMeetBothConditionsAndArcLengths) {
    struct Case {
        double s, h, slack; // span, rise (end minus start), L / chord
    };
    // The cases range from a cable nearly as short as its chord (1.00001) to one twenty times as
    // long, with rises of both signs and some steeper than the span.
    const Case cases[] = {{10, 0, 1.2},    {10, 5, 1.25},     {100, -30, 1.3},   {10, 50, 1.2},
                          {20, -80, 1.03}, {100, 3, 1.0005},  {1, 0, 1.00001},   {400, 45, 1.01},
                          {5, 0, 20.0},    {50, 10, 1.00001}, {380, -45, 1.0444}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.s) + " " + std::to_string(k.h) + " " +
                     std::to_string(k.slack));
        const double L = k.slack * std::hypot(k.s, k.h);
        double a, e, lr[2];
        ASSERT_TRUE(SolveCatenary(k.h, k.s, L, &a, &e));
        CatenaryLengthAndRise(a, e, k.s, lr);
        // The tolerance is absolute, so it is just as strict for the 400 span, where L is about
        // 406.6, as for the span of 1.
        EXPECT_LE(std::fabs(lr[0] - L), 1e-6);
        EXPECT_LE(std::fabs(lr[1] - k.h), 1e-6);

        // In a tilted plane: 0.6 x + 0.8 y along the span.
        const double A[3] = {5, -2, 7}, B[3] = {5 + 0.6 * k.s, -2 + 0.8 * k.s, 7 + k.h};
        const Catenary c(A, B, L);
        double p[3];
        c.PointAt(0.0, p);
        EXPECT_LT(Distance(p, A), 1e-9);
        c.PointAt(L, p);
        // The far end carries what the solver leaves over in length and rise, so its bound is
        // wider than the one at A.
        EXPECT_LT(Distance(p, B), 1e-5);
        // Chords cut corners, so the sum is slightly short; 4000 of them keep that within the
        // tolerance. Half of L between 0.2 L and 0.7 L shows that PointAt takes true arc length.
        EXPECT_NEAR(ArcLength(c, 0.2 * L, 0.7 * L, 4000), 0.5 * L, 1e-6 * L);
    }
}

TEST(Catenary, NoCurveGivesAStraightLineOrAVerticalHang) {
    const double A[3] = {0, 0, 0}, B[3] = {3, 0, 4};
    // The chord from A to B is 5, so one cable is too short and the other just fits. Both must
    // still end at B, so for L = 4 the parameter is stretched over the chord and 2 gives its
    // midpoint.
    for (double L : {4.0, 5.0}) {
        const Catenary c(A, B, L);
        EXPECT_EQ(c.shape, Catenary::kStraight);
        double p[3];
        c.PointAt(L, p);
        EXPECT_LT(Distance(p, B), 1e-12);
        c.PointAt(L / 2, p);
        EXPECT_NEAR(p[0], 1.5, 1e-12);
        EXPECT_NEAR(p[2], 2.0, 1e-12);
    }
    // 10 m of cable from (1, 1, 0) to 4 m straight below: down to z = 7, then up.
    const double top[3] = {1, 1, 0}, below[3] = {1, 1, 4};
    const Catenary v(top, below, 10.0);
    EXPECT_EQ(v.shape, Catenary::kVertical);
    // Ends on one vertical define no horizontal direction, so the x axis is expected.
    EXPECT_EQ(v.direction[0], 1.0);
    EXPECT_EQ(v.direction[1], 0.0);
    struct Point {
        double sigma, z;
    };
    // The turn is at (10 + 4) / 2 = 7. Beyond it z is 14 - sigma, so 8 gives 6 and 10 gives the
    // lower end at 4.
    for (const Point& q : {Point{0, 0}, Point{5, 5}, Point{7, 7}, Point{8, 6}, Point{10, 4}}) {
        double p[3];
        v.PointAt(q.sigma, p);
        EXPECT_EQ(p[0], 1.0);
        EXPECT_EQ(p[1], 1.0);
        EXPECT_DOUBLE_EQ(p[2], q.z) << q.sigma;
    }
}

// A length that is infinite or not a number must give false after a bounded number of steps; an
// endless loop would hang the test here. The values of a and e are not looked at after a failure.
TEST(Catenary, HopelessInputEndsTheIterationsAndReportsIt) {
    double a, e;
    EXPECT_FALSE(SolveCatenary(0.0, 10.0, std::numeric_limits<double>::infinity(), &a, &e));
    EXPECT_FALSE(SolveCatenary(0.0, 10.0, std::numeric_limits<double>::quiet_NaN(), &a, &e));
}

} // namespace
