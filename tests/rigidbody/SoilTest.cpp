// The polygon splitter and the soil wrenches of cylinders and plates in the default
// environment's bed (10 m down): soil strength 5000 Pa at the bed surface plus 2000 Pa/m.
#include "TestCreator.h"
#include "environment/CDefaultEnvironment.h"
#include "rigidbody/CHydroSoilCylinder.h"
#include "rigidbody/CHydroSoilPolyplate.h"
#include "rigidbody/SplitPolygon.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace rigidbody;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBed = 10.0;

struct Sea {
    Sea() : creator("Sea", {{"Seadepth", "10"}}), env("Sea", &creator) {}
    double Friction(double z) { return env.GetSoilFrictionStress(Vec3{0, 0, z}); }
    double Bearing(double z) { return env.GetSoilBearingPressure(Vec3{0, 0, z}, 0.0); }
    double Density(double z) { return env.GetSoilDensity(Vec3{0, 0, z}); }
    basetest::TestCreator creator;
    CDefaultEnvironment env;
};

double Area(int n, const double* x, const double* y) {
    double a = 0;
    for (int i = 0; i < n; ++i)
        a += (x[i] * y[(i + 1) % n] - x[(i + 1) % n] * y[i]) / 2;
    return a;
}

struct Split {
    std::vector<double> x, y;
    int pos = -1, neg = -1;
};

Split Cut(const std::vector<double>& x, const std::vector<double>& y, double a, double b,
          double k) {
    Split s;
    SplitPolygon(static_cast<int>(x.size()), x.data(), y.data(), s.x, s.y, s.pos, s.neg, a, b, k);
    return s;
}

TEST(SplitPolygon, UnitSquareByALineAndByNothing) {
    const std::vector<double> x = {0, 1, 1, 0}, y = {0, 0, 1, 1};
    Split s = Cut(x, y, 1, 0, -0.5);
    ASSERT_EQ(s.pos, 4);
    ASSERT_EQ(s.neg, 4);
    const std::vector<double> px = {0.5, 1, 1, 0.5, 0, 0.5, 0.5, 0};
    const std::vector<double> py = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(s.x[i], px[i]) << i;
        EXPECT_DOUBLE_EQ(s.y[i], py[i]) << i;
    }
    s = Cut(x, y, 0, 0, 0);
    EXPECT_EQ(s.pos, 0);
    ASSERT_EQ(s.neg, 4);
    EXPECT_EQ(std::vector<double>(s.x.begin(), s.x.begin() + 4), x);
    // A vertex on the line enters only as a crossing point, once for each edge it ends: the
    // diagonal cut of the square gives both triangles with their corners on it doubled.
    s = Cut(x, y, 1, 1, -1);
    EXPECT_EQ(s.pos, 5);
    EXPECT_EQ(s.neg, 5);
    EXPECT_NEAR(Area(s.pos, s.x.data(), s.y.data()), 0.5, 1e-15);
    EXPECT_NEAR(Area(s.neg, s.x.data() + s.pos, s.y.data() + s.pos), 0.5, 1e-15);
}

// A comb of three teeth cut across its teeth: six crossings, n + 2g = 24 points, and the two
// parts keep the areas of the teeth's tops and of the rest, counter-clockwise.
TEST(SplitPolygon, ConcaveOutlineCutInSixPlaces) {
    const std::vector<double> x = {0, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0};
    const std::vector<double> y = {0, 0, 1, 1, 0.3, 0.3, 1, 1, 0.3, 0.3, 1, 1};
    const Split s = Cut(x, y, 0, 1, -0.5);
    EXPECT_EQ(s.pos + s.neg, 24);
    EXPECT_EQ(s.x.size(), 24u);
    const double top = Area(s.pos, s.x.data(), s.y.data());
    const double rest = Area(s.neg, s.x.data() + s.pos, s.y.data() + s.pos);
    EXPECT_NEAR(top, 1.5, 1e-12);
    EXPECT_NEAR(rest, 2.1, 1e-12);
    EXPECT_NEAR(top + rest, Area(12, x.data(), y.data()), 1e-12);
}

Vector6d Twist(double vx, double vy, double vz, double wx, double wy, double wz) {
    Vector6d V;
    V << vx, vy, vz, wx, wy, wz;
    return V;
}

// The soil's part: the wrench less that of the same body without soil.
Vector6d CylinderSoil(Sea& sea, const Vector6d& V, const Eigen::Vector3d& p,
                      const Eigen::Quaterniond& q, int endType = 1) {
    CHydroSoilCylinder soil(0.05, 0.2, 2.0, 30.0, endType, "M");
    CHydroCylinder water(0.05, 0.2, 2.0, 30.0, endType, "M");
    Vector6d a, b;
    soil.GetForces(a, V, p, q, &sea.env, 0.0, nullptr);
    water.GetForces(b, V, p, q, &sea.env, 0.0, nullptr);
    return a - b;
}

TEST(SoilCylinder, ClearOfTheBedNothing) {
    Sea sea;
    const Vector6d soil = CylinderSoil(sea, Twist(0.3, 0.1, 0.5, 0.2, 0, 1), {0, 0, 8.5},
                                       Eigen::Quaterniond::Identity());
    EXPECT_EQ(soil, Vector6d::Zero());
}

// Upright with its lower half in the bed, sinking: each line's interval is [0, L/2], the
// friction I = E - B along the axis, and the lower end face bears with tanh(50 v.z).
TEST(SoilCylinder, UprightHalfInTheBedSinking) {
    Sea sea;
    const double Ro = 0.2, vz = 0.02, arc = 2 * kPi * Ro / 7;
    const Vector6d soil =
        CylinderSoil(sea, Twist(0, 0, vz, 0, 0, 0), {0, 0, kBed}, Eigen::Quaterniond::Identity());
    const double friction = -7 * 1.0 * sea.Friction(kBed + 0.5) * arc;
    // Seven lines each counting 2 pi / 7 of the closed end's area.
    const double end = -std::tanh(50 * vz) * Ro * Ro * 2 * kPi * sea.Bearing(kBed + 1.0);
    EXPECT_NEAR(soil(2), friction + end, 1e-9 * std::fabs(friction + end));
    // The side bearing of the seven lines at rest cancels around the tube.
    EXPECT_NEAR(soil(0), 0.0, 1e-9 * std::fabs(end));
    EXPECT_NEAR(soil(1), 0.0, 1e-9 * std::fabs(end));
    EXPECT_LT(soil.tail<3>().norm(), 1e-9 * std::fabs(end));
}

// Lying along x, its axis exactly at the bed depth: line 0 (sideways, at the axis's depth)
// and the three lines below count whole, the three above not at all; at rest each bears
// 0.15 L P towards the axis.
TEST(SoilCylinder, HorizontalAtTheBedDepthCountsTheWholeLine) {
    Sea sea;
    const Eigen::Quaterniond alongX(0.5, 0.5, 0.5, 0.5); // body z to world x, exactly
    ASSERT_EQ((alongX.toRotationMatrix() * Eigen::Vector3d::UnitZ()).z(), 0.0);
    const Vector6d soil = CylinderSoil(sea, Vector6d::Zero(), {0, 0, kBed}, alongX);
    const double Ro = 0.2, L = 2.0, P = sea.Bearing(kBed) * 2 * kPi * Ro / 7;
    Eigen::Vector2d expected(0, 0);
    for (int i = 0; i <= 3; ++i) {
        const double th = 2 * kPi * i / 7;
        expected -= 0.15 * L * P * Eigen::Vector2d(std::cos(th), std::sin(th));
    }
    const double g0 = (std::tanh(-std::tanh(0.9)) + 0.9) / 1.9;
    EXPECT_NEAR(g0, 0.15, 1e-3);
    EXPECT_NEAR(soil(0), expected.x() * g0 / 0.15, 1e-9 * P);
    EXPECT_NEAR(soil(1), expected.y() * g0 / 0.15, 1e-9 * P);
}

PolyplateData Square(double side) {
    PolyplateData data;
    const double a = side / 2;
    BuildPolyplateData(data, 4, {-a, a, a, -a}, {-a, -a, a, a}, 0.02, 10.0, "M");
    return data;
}

Vector6d PlateSoil(Sea& sea, const Vector6d& V, const Eigen::Vector3d& p,
                   const Eigen::Quaterniond& q) {
    CHydroSoilPolyplate soil(Square(1.0));
    CHydroPolyplate water(Square(1.0));
    Vector6d a, b;
    soil.GetForces(a, V, p, q, &sea.env, 0.0, nullptr);
    water.GetForces(b, V, p, q, &sea.env, 0.0, nullptr);
    return a - b;
}

TEST(SoilPlate, AtRestInTheBedNothing) {
    Sea sea;
    const Eigen::Quaterniond tilted(Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 1, 0).normalized()));
    EXPECT_LT(PlateSoil(sea, Vector6d::Zero(), {0, 0, kBed + 0.2}, tilted).norm(), 1e-12);
}

// Flat, 0.5 m in the bed and pulled up: the smaller of the bearing and the pull-out value
// rho_s A g delta + tau 2 sqrt(pi A) delta holds it.
TEST(SoilPlate, PulledUpInsideTheBedHoldsTheSmallerOfBearingAndPullOut) {
    Sea sea;
    const double depth = kBed + 0.5, A = 1.0, delta = 0.5, vz = -0.1;
    const Vector6d soil =
        PlateSoil(sea, Twist(0, 0, vz, 0, 0, 0), {0, 0, depth}, Eigen::Quaterniond::Identity());
    const double bearing = -std::tanh(50 * vz) * A * sea.Bearing(depth);
    const double pullOut = sea.Density(depth) * A * 9.81 * delta +
                           sea.Friction(depth) * 2 * std::sqrt(kPi * A) * delta;
    ASSERT_LT(pullOut, bearing);
    EXPECT_NEAR(soil(2), pullOut, 1e-9 * pullOut);
    EXPECT_NEAR(soil(0), 0.0, 1e-12);
    EXPECT_NEAR(soil(3), 0.0, 1e-9);
    // Deeper, the pull-out value passes the bearing, which then holds.
    const double deep = kBed + 20.0;
    const Vector6d held =
        PlateSoil(sea, Twist(0, 0, vz, 0, 0, 0), {0, 0, deep}, Eigen::Quaterniond::Identity());
    EXPECT_NEAR(held(2), -std::tanh(50 * vz) * A * sea.Bearing(deep), 1e-6);
}

// Sliding flat in the bed: friction against the motion over the embedded area, and the
// torsional term against a spin.
TEST(SoilPlate, InPlaneAndTorsionalFriction) {
    Sea sea;
    const double depth = kBed + 0.3;
    Vector6d soil =
        PlateSoil(sea, Twist(0.3, -0.4, 0, 0, 0, 0), {0, 0, depth}, Eigen::Quaterniond::Identity());
    const double tau = sea.Friction(depth);
    EXPECT_NEAR(soil(0), -0.6 * tau, 1e-9 * tau);
    EXPECT_NEAR(soil(1), 0.8 * tau, 1e-9 * tau);
    soil = PlateSoil(sea, Twist(0, 0, 0, 0, 0, 2.0), {0, 0, depth}, Eigen::Quaterniond::Identity());
    // The polar radius of gyration of the unit square: sqrt(1/6).
    EXPECT_NEAR(soil(5), -std::tanh(100.0) * tau * std::sqrt(1.0 / 6), 1e-9 * tau);
    EXPECT_NEAR(soil(0), 0.0, 1e-9 * tau);
}

} // namespace
