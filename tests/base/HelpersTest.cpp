/*
 * Pins the numeric, vector, quaternion, timer and time stamp helpers to values worked out by hand,
 * with attention to edge cases such as zero counts, NaN, reversed bounds and output arrays that
 * are also inputs. Quaternions are scalar first and matrices are stored row by row throughout. The
 * tests share no data, but the time stamp test changes the process's time zone and clears it at
 * its end.
 */
#include "IntervalTimer.h"
#include "NumericHelpers.h"
#include "TimeStamp.h"
#include "VectorHelpers.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The length of expected decides how many elements are read, so actual must hold at least that
// many.
void ExpectArray(const std::vector<double>& expected, const double* actual, double tol = 1e-15) {
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], tol) << "element " << i;
}

TEST(NumericHelpers, ClampValueTestsTheLowerBoundFirst) {
    struct Case {
        int value, lo, hi, expected;
    };
    // The first row has its bounds reversed: 5 is below lo = 10, so the result is 10. Testing hi =
    // 0 first would give 0.
    const Case cases[] = {{5, 10, 0, 10}, {-3, 0, 4, 0}, {9, 0, 4, 4}, {2, 0, 4, 2}, {4, 4, 4, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ClampValue(c.value, c.lo, c.hi)) << c.value;
}

TEST(VectorHelpers, NormsAndDotProducts) {
    const double a[] = {3, 4, 12};
    const double b[] = {1, -2, 0.5};
    EXPECT_EQ(13.0, Norm(a, 3));
    EXPECT_EQ(5.0, Norm(a, 2));
    // A count of zero or less means an empty vector, with norm 0.
    EXPECT_EQ(0.0, Norm(a, 0));
    EXPECT_EQ(0.0, Norm(a, -4));
    EXPECT_EQ(1.0, DotProduct3(a, b));
    EXPECT_EQ(1.0, DotProduct(a, b, 3));
    // With two elements the product is 3 - 8 = -5; the third adds 12 * 0.5 = 6 and gives the 1
    // above.
    EXPECT_EQ(-5.0, DotProduct(a, b, 2));
    EXPECT_EQ(0.0, DotProduct(a, b, 0));
    // The argument is the diameter: 2 means radius 1 and a volume of 4/3 pi.
    EXPECT_NEAR(4.18879020478639, SphereVolume(2.0), 1e-13);
}

TEST(VectorHelpers, Normalize3) {
    struct Case {
        std::vector<double> v;
        double length;
        std::vector<double> unit;
    };
    // A zero vector has no direction, so it becomes the x axis and reports length 0, also when its
    // zeros are negative.
    const Case cases[] = {{{0, 3, 4}, 5, {0, 0.6, 0.8}},
                          {{0, 0, 0}, 0, {1, 0, 0}},
                          {{-0.0, 0, -0.0}, 0, {1, 0, 0}},
                          {{0, 0, -2}, 2, {0, 0, -1}}};
    // Taken by value, because Normalize3 overwrites its argument and the table is const.
    for (auto c : cases) {
        EXPECT_EQ(c.length, Normalize3(c.v.data()));
        ExpectArray(c.unit, c.v.data());
    }
    double v[] = {1, kNaN, 0};
    EXPECT_TRUE(std::isnan(Normalize3(v)));
    EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]) && std::isnan(v[2]));
}

TEST(VectorHelpers, ArrayArithmeticAcceptsAnInputAsOutput) {
    double a[] = {1, 2, 3};
    const double b[] = {10, 20, 30};
    // This compares addresses: AddArray returns the array it added into.
    EXPECT_EQ(a, AddArray(a, b, 3));
    ExpectArray({11, 22, 33}, a);
    // The count 2 leaves the third element at 33.
    ScaleArray(a, 2, 2);
    ExpectArray({22, 44, 33}, a);
    ScaledCopy(a, -1, a, 3);
    ExpectArray({-22, -44, -33}, a);
    double out[3];
    SubtractArrays(b, a, out, 3);
    ExpectArray({32, 64, 63}, out);
    SubtractArrays(a, a, a, 3);
    ExpectArray({0, 0, 0}, a);
    AddArray(a, b, 0);
    ExpectArray({0, 0, 0}, a);
}

TEST(VectorHelpers, CrossProductIsRightHanded) {
    const double x[] = {1, 0, 0}, y[] = {0, 1, 0};
    double z[3];
    CrossProduct(x, y, z);
    ExpectArray({0, 0, 1}, z);
    const double a[] = {1, 2, 3}, b[] = {4, 5, 6};
    CrossProduct(a, b, z);
    // 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
    ExpectArray({-3, 6, -3}, z);
}

TEST(VectorHelpers, MatrixProductsAreRowByRow) {
    // The matrix is not symmetric, so a mix-up with the transpose shows: the first row gives 1 - 2
    // + 6 = 5, the first column 1 - 4 + 14 = 11.
    const double m[] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const double v[] = {1, -1, 2};
    double out[3];
    MatrixTimesVector(v, m, out);
    ExpectArray({5, 11, 19}, out);
    MatrixTransposeTimesVector(v, m, out);
    ExpectArray({11, 13, 17}, out);
}

TEST(QuaternionHelpers, RotationMatrix) {
    double r[9];
    const double identity[] = {1, 0, 0, 0};
    QuaternionToRotationMatrix(identity, r);
    ExpectArray({1, 0, 0, 0, 1, 0, 0, 0, 1}, r);

    const double theta = 0.7;
    const double qz[] = {std::cos(theta / 2), 0, 0, std::sin(theta / 2)};
    QuaternionToRotationMatrix(qz, r);
    const double c = std::cos(theta), s = std::sin(theta);
    ExpectArray({c, -s, 0, s, c, 0, 0, 0, 1}, r, 1e-15);

    // Body x turned 90 degrees about global y points along global -z; back again with the
    // transpose.
    const double qy[] = {std::sqrt(0.5), 0, std::sqrt(0.5), 0};
    QuaternionToRotationMatrix(qy, r);
    const double bodyX[] = {1, 0, 0};
    double global[3], body[3];
    MatrixTimesVector(bodyX, r, global);
    ExpectArray({0, 0, -1}, global, 1e-15);
    MatrixTransposeTimesVector(global, r, body);
    ExpectArray({1, 0, 0}, body, 1e-15);

    // Used as given: a quaternion of norm 2 does not give a rotation.
    const double twice[] = {2, 0, 0, 0};
    QuaternionToRotationMatrix(twice, r);
    ExpectArray({1, 0, 0, 0, 1, 0, 0, 0, 1}, r);
    const double scaled[] = {0, 2, 0, 0};
    QuaternionToRotationMatrix(scaled, r);
    // The diagonal term is 1 - 2 (x^2 + z^2), here 1 - 2 * 4 = -7. With only the scalar part set,
    // as above, the same form still gives the identity.
    EXPECT_EQ(-7.0, r[4]);
}

TEST(QuaternionHelpers, DerivativeAndRateMatrix) {
    double dq[4];
    const double identity[] = {1, 0, 0, 0};
    const double wz[] = {0, 0, 2};
    // Half the rate goes into the z part: 0.5 * 2 = 1. The norm is 1, so the correction adds
    // nothing.
    QuaternionDerivative(wz, identity, dq, 1.0);
    ExpectArray({0, 0, 0, 1}, dq);

    const double two[] = {2, 0, 0, 0};
    const double none[] = {0, 0, 0};
    // Without rotation the norm correction is left alone. The result matches 0.5 * gain * (1 -
    // |q|^2) * q = 0.5 * (1 - 4) * 2 = -3, which shrinks a quaternion that is too long.
    QuaternionDerivative(none, two, dq, 1.0);
    ExpectArray({-3, 0, 0, 0}, dq);

    // On a unit quaternion the rate matrix gives the same rate.
    const double n = std::sqrt(1 + 4 + 9 + 16.0);
    // Scaled to norm 1, so the correction vanishes and the gain 0.1 passed below has no effect on
    // the comparison.
    const double q[] = {1 / n, 2 / n, -3 / n, 4 / n};
    const double w[] = {0.3, -1.1, 2.5};
    double g[12];
    QuaternionRateMatrix(q, g);
    double rate[4];
    for (int r = 0; r < 4; ++r)
        rate[r] = g[3 * r] * w[0] + g[3 * r + 1] * w[1] + g[3 * r + 2] * w[2];
    QuaternionDerivative(w, q, dq, 0.1);
    ExpectArray({rate[0], rate[1], rate[2], rate[3]}, dq, 1e-15);
    // and the kinematics keep |q| constant: q . dq/dt = 0
    EXPECT_NEAR(0.0, DotProduct(q, dq, 4), 1e-14);
}

TEST(QuaternionHelpers, IntegratedQuaternionMatchesTheRotationAngle) {
    // Spin about body z at 1.3 rad/s for 2 s by forward Euler with small steps: the norm
    // correction keeps |q| near 1, and the angle matches 2.6 rad.
    double q[] = {1, 0, 0, 0};
    const double w[] = {0, 0, 1.3};
    const int steps = 20000;
    const double h = 2.0 / steps;
    for (int i = 0; i < steps; ++i) {
        double dq[4];
        QuaternionDerivative(w, q, dq, 0.05);
        for (int k = 0; k < 4; ++k)
            q[k] += h * dq[k];
    }
    EXPECT_NEAR(1.0, Norm(q, 4), 1e-5);
    // q holds the half angle, so atan2 gives about 1.3 and is doubled. The ratio of the two parts
    // also cancels any small norm error.
    EXPECT_NEAR(2.6, 2 * std::atan2(q[3], q[0]), 1e-3);
}

TEST(IntervalTimerGate, OpensForLaterTimesOnly) {
    IntervalTimer gate;
    // Set takes the interval, then the last time. Starting from the lowest double lets even -1e300
    // count as later, and an interval of 0 opens for every strictly later time.
    gate.Set(0.0, -std::numeric_limits<double>::max());
    EXPECT_TRUE(gate.IsDue(-1e300, true));
    EXPECT_FALSE(gate.IsDue(-1e300, true));
    EXPECT_TRUE(gate.IsDue(0.0, true));
    EXPECT_FALSE(gate.IsDue(0.0, true));
    EXPECT_FALSE(gate.IsDue(-0.5, true));
    EXPECT_TRUE(gate.IsDue(1e-12, false));
    EXPECT_TRUE(gate.IsDue(1e-12, false)); // update false: the last time stays at 0
    EXPECT_EQ(0.0, gate.lastTime);

    IntervalTimer every{};
    EXPECT_EQ(&every, &every.Set(0.5, 0.0));
    // Exactly one interval after the last time is not enough; the gate needs more than 0.5.
    EXPECT_FALSE(every.IsDue(0.5, true));
    EXPECT_TRUE(every.IsDue(0.6, true));
    EXPECT_FALSE(every.IsDue(1.0, true));
    // Counted from the last opening at 0.6, not from a fixed grid: 1.0 is 0.4 later and stays
    // shut, 1.2 is 0.6 later and opens.
    EXPECT_TRUE(every.IsDue(1.2, true));
    EXPECT_EQ(1.2, every.lastTime);
}

TEST(TimeStamp, FormatsLocalTimeCutToWholeSeconds) {
    setenv("TZ", "UTC", 1);
    tzset();
    using namespace std::chrono;
    // With 999 ms on top, rounding would show second 21 instead of 20.
    const system_clock::time_point when =
        system_clock::time_point(seconds(1700000000)) + milliseconds(999);
    EXPECT_EQ("2023-11-14 22:13:20", FormatTimeStamp("%Y-%m-%d %H:%M:%S", when));
    EXPECT_EQ("20231114_221320", FormatTimeStamp("%Y%m%d_%H%M%S", when));
    EXPECT_EQ("", FormatTimeStamp("", when));
    // Text far longer than the usual stamp must come back whole, and the empty format above must
    // end with an empty result.
    const std::string longFormat(500, 'x');
    EXPECT_EQ(longFormat + "2023", FormatTimeStamp(longFormat + "%Y", when));

    // In this notation the sign counts westward, so CET-1 is one hour ahead of UTC and 22:13
    // becomes 23:13.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ("23:13:20", FormatTimeStamp("%H:%M:%S", when));
    unsetenv("TZ");
    tzset();
}

} // namespace
