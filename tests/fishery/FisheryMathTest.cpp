// The fishery library's small numeric helpers at their edges.
#include "math/FisheryMath.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace fishery;

namespace {

// The result lies in the half-open range [-pi, pi): a difference of exactly pi comes back as -pi,
// and so does -pi. For a = 4 the long way round is replaced by 4 - 2 pi = -2.283.
TEST(FisheryMath, WrapAngleDifferenceTakesTheShortWay) {
    struct Case {
        double a, b, expected;
    };
    const Case cases[] = {
        {M_PI, 0.0, -M_PI},         {0.5, 0.0, 0.5},
        {4.0, 0.0, 4.0 - 2 * M_PI}, {-4.0, 0.0, 2 * M_PI - 4.0},
        {-M_PI, 0.0, -M_PI},        {M_PI - 0.1, -M_PI + 0.1, -0.2},
        {9.0, 0.0, 9.0 - 2 * M_PI}, {0.0, 9.0, 2 * M_PI - 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " - " + std::to_string(c.b));
        EXPECT_NEAR(WrapAngleDifference(c.a, c.b), c.expected, 1e-12);
    }
}

// Both end points belong to the table. In the uneven table 1.25 lies halfway between 0.5 and 2, so
// the value is halfway between 2 and 0, which is 1; at 6 it is 4/5 of the way from 0 to 5.
TEST(FisheryMath, InterpolateTableInsideAndAtBothEnds) {
    const double xs[] = {0, 1, 2, 3, 4};
    const double ys[] = {0, 10, 20, 30, 40};
    const double uneven[] = {0, 0.5, 2, 7};
    const double values[] = {1, 2, 0, 5};
    struct Case {
        const double* x;
        const double* y;
        int n;
        double at, expected;
    };
    const Case cases[] = {
        {xs, ys, 5, 2.5, 25},        {xs, ys, 5, 4, 40},           {xs, ys, 5, 0, 0},
        {xs, ys, 5, 0.25, 2.5},      {uneven, values, 4, 1.25, 1}, {uneven, values, 4, 6, 4},
        {uneven, values, 4, 0.5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_NEAR(InterpolateTable(c.at, c.x, c.y, c.n), c.expected, 1e-12);
    }
    // Outside the table the function neither extrapolates nor holds the end value; it throws.
    for (double outside : {4.1, -0.1}) {
        try {
            InterpolateTable(outside, xs, ys, 5);
            ADD_FAILURE() << "no error at " << outside;
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), "The requested value is out of range");
        }
    }
}

TEST(FisheryMath, DirectionsAndQuaternionsAtTheirDegenerateInputs) {
    struct QuaternionCase {
        std::vector<double> q, expected;
    };
    // Close enough to unit length to be left exactly as it is; dividing by the length would give 1
    // and fail the comparison.
    const double nearUnit = 1.0 + 5e-7;
    // A quaternion too short to give a direction is not divided by its length: its scalar part
    // becomes 1 and the rest is kept. So zero turns into the identity, and the last case keeps its
    // 1e-7 instead of becoming 0.707 twice.
    const QuaternionCase quaternions[] = {
        {{nearUnit, 0, 0, 0}, {nearUnit, 0, 0, 0}},
        {{0, 0, 0, 0}, {1, 0, 0, 0}},
        {{0, 3, 0, 4}, {0, 0.6, 0, 0.8}},
        {{1e-7, 0, 1e-7, 0}, {1, 0, 1e-7, 0}},
    };
    for (const QuaternionCase& c : quaternions) {
        std::vector<double> q = c.q;
        NormalizeQuaternion(q.data());
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(q[i], c.expected[i]) << i;
    }

    struct DirectionCase {
        double a[3], b[3], expected[3], length;
    };
    // The direction runs from a to b: (0, 3, 4) / 5 with length 5. Coincident points, and a NaN
    // coordinate, give the x axis and length 0, so callers get a unit vector even then.
    const DirectionCase directions[] = {
        {{1, 2, 3}, {1, 2, 3}, {1, 0, 0}, 0},
        {{1, 2, 3}, {1, 5, 7}, {0, 0.6, 0.8}, 5},
        {{0, 0, 0}, {NAN, 0, 0}, {1, 0, 0}, 0},
    };
    for (const DirectionCase& c : directions) {
        // Filled with a value that is not expected anywhere, so an element left unwritten shows
        // up.
        double out[3] = {9, 9, 9};
        EXPECT_DOUBLE_EQ(UnitDirection(c.a, c.b, out), c.length);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(out[i], c.expected[i]) << i;
    }

    // The choice is on the signed x component, so a vector along -x still gets x.
    struct AxisCase {
        double v[3];
        double expected[4];
    };
    // A vector mostly along +x gets y instead. The cases place the switch between x = 0.5 and 0.95
    // but do not fix it.
    const AxisCase axes[] = {
        {{-1, 0, 0}, {1, 0, 0, 0}},
        {{0.95, 0.1, 0}, {0, 1, 0, 0}},
        {{0.5, 0.5, 0.7}, {1, 0, 0, 0}},
    };
    for (const AxisCase& c : axes) {
        double out[4] = {7, 7, 7, 7};
        // The second argument is the number of elements to write; beyond the third they must be
        // zero.
        PickReferenceAxis(c.v, 4, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << i;
    }
}

TEST(FisheryMath, FramesAndPlanarHelpers) {
    const double v[3] = {1, 2, 3};
    double out[3];
    RotateAboutZ(v, M_PI / 2, out);
    EXPECT_NEAR(out[0], -2, 1e-12);
    EXPECT_NEAR(out[1], 1, 1e-12);
    EXPECT_EQ(out[2], 3);

    // A quarter turn about z: the quaternion and the matrix helpers agree.
    const double c = std::sqrt(0.5);
    // Scalar first, with cos and sin of half the quarter turn, both sqrt(0.5).
    const double q[4] = {c, 0, 0, c};
    RotateByQuaternion(v, q, out);
    EXPECT_NEAR(out[0], -2, 1e-12);
    EXPECT_NEAR(out[1], 1, 1e-12);
    const double R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const double t[3] = {10, 20, 30};
    // R is stored by rows, so R v = (-2, 1, 3), and adding t gives (8, 21, 33).
    TransformPoint(v, t, R, out);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 21);
    EXPECT_EQ(out[2], 33);
    // Adds to what out already holds, so it relies on the call before: the transpose times v is
    // (2, -1, 3), giving 8 + 2 = 10 and 21 - 1 = 20.
    AddMatrixTransposeTimesVector(v, R, out);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 20);

    const double omega[3] = {0, 0, 2};
    PointVelocity(v, omega, nullptr, t, out); // v + (0,0,2) x (10,20,30)
    EXPECT_EQ(out[0], 1 - 40);
    EXPECT_EQ(out[1], 2 + 20);
    EXPECT_EQ(out[2], 3);

    double unit[2], normal[2];
    const double zero[2] = {0, 0};
    // A zero vector has no direction, and the fixed unit vector (0.6, 0.8) stands in. The flag
    // picks the side of the normal: true gives (uy, -ux), false gives (-uy, ux).
    UnitAndNormal2D(zero, true, unit, normal);
    EXPECT_EQ(unit[0], 0.6);
    EXPECT_EQ(unit[1], 0.8);
    EXPECT_EQ(normal[0], 0.8);
    EXPECT_EQ(normal[1], -0.6);
    const double east[2] = {0, 5};
    UnitAndNormal2D(east, false, unit, normal);
    EXPECT_EQ(normal[0], -1);
    EXPECT_EQ(normal[1], 0);

    const double n[3] = {0, 0, 1};
    // Signed distance along n from the plane through t: 3 - 30 = -27. Sign counts zero as positive
    // and has no dead band, and FindNaN returns the first index, or -1 within the given count.
    EXPECT_EQ(PlaneDistance(v, t, n), -27);
    EXPECT_EQ(Sign(0.0), 1);
    EXPECT_EQ(Sign(-1e-300), -1);
    const double withNan[4] = {1, 2, NAN, NAN};
    EXPECT_EQ(FindNaN(withNan, 4), 2);
    EXPECT_EQ(FindNaN(withNan, 2), -1);

    double M[36] = {};
    // Row i holds i + 1 in column 5 - i, so y[i] = (i + 1) x[5 - i]. Mixing up rows and columns
    // would give 36, 1 and 16 instead of 6, 6 and 12.
    for (int i = 0; i < 6; ++i)
        M[6 * i + (5 - i)] = i + 1; // anti-diagonal
    const double x6[6] = {1, 2, 3, 4, 5, 6};
    double y6[6];
    MatrixTimesVector6(M, x6, y6);
    EXPECT_EQ(y6[0], 6);
    EXPECT_EQ(y6[5], 6);
    EXPECT_EQ(y6[2], 3 * 4);
}

} // namespace
