// Water loads on cylinders and plates in the base library's still default environment,
// against the closed forms of their drag, lift and damping laws, and integrated motions: a
// cylinder on a spring with its added mass, a plate falling to its terminal speed.
#include "TestCreator.h"
#include "environment/CDefaultEnvironment.h"
#include "rigidbody/CHydroCylinder.h"
#include "rigidbody/CHydroPolyplate.h"
#include "rigidbody/CRigidCompositeBody.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace rigidbody;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 9.81;
constexpr double kRho = 1025.0;

// Still water 100 m deep of density 1025 kg/m^3.
struct Water {
    Water() : creator("Sea", {{"Seadepth", "100"}}), env("Sea", &creator) {}
    basetest::TestCreator creator;
    CDefaultEnvironment env;
};

Vector6d Twist(double vx, double vy, double vz, double wx, double wy, double wz) {
    Vector6d V;
    V << vx, vy, vz, wx, wy, wz;
    return V;
}

// The cylinder's wrench without its weight.
Vector6d CylinderLoads(CHydroCylinder& c, const Vector6d& V, const Eigen::Vector3d& p,
                       const Eigen::Quaterniond& q, Water& water) {
    Vector6d F;
    c.GetForces(F, V, p, q, &water.env, 0.0, nullptr);
    F.head<3>() -= q.toRotationMatrix().transpose() * Eigen::Vector3d(0, 0, kG * 40.0);
    return F;
}

TEST(HydroCylinder, DragLiftAndRollDampingOfTheClosedForms) {
    Water water;
    const double R = 0.3, L = 2.0;
    CHydroCylinder c(0.1, R, L, 40.0, 0, "M");
    const double kD = 0.2 * kRho * 2 * R;
    const Eigen::Quaterniond level(Eigen::AngleAxisd(kPi / 2, Eigen::Vector3d::UnitY()));
    const Eigen::Vector3d deep(0, 0, 20);

    // Towed broadside: -2 kD L |v| v.
    Vector6d F = CylinderLoads(c, Twist(0, 1.5, 0, 0, 0, 0), deep, level, water);
    EXPECT_NEAR(F(1), -2 * kD * L * 1.5 * 1.5, 1e-9);
    EXPECT_NEAR(F(0), 0.0, 1e-12);
    EXPECT_LT(F.tail<3>().norm(), 1e-9);

    // Spinning about its axis at W0 while moving along body x: the lift 2 kL L |v| across.
    const double W0 = 3.0;
    const double kL = 2 * kPi * kRho * R * R * W0;
    F = CylinderLoads(c, Twist(0.8, 0, 0, 0, 0, W0), deep, level, water);
    EXPECT_NEAR(F(0), -2 * kD * L * 0.8 * 0.8, 1e-9);
    EXPECT_NEAR(F(1), 2 * kL * L * 0.8, 1e-9);
    EXPECT_NEAR(F(5), -0.3 * kPi * kRho * std::pow(R, 4) * W0 * W0 * L, 1e-9);

    // Turning about a transverse axis: the pitch-damping moment of the three-point Gauss sum.
    const double Omega = 0.7;
    F = CylinderLoads(c, Twist(0, 0, 0, Omega, 0, 0), deep, level, water);
    double gauss = 0.0;
    const double xi[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)},
                 weight[3] = {5. / 9, 8. / 9, 5. / 9};
    for (int k = 0; k < 3; ++k) {
        const double s = xi[k] * L / 2;
        // The station's velocity -Omega s across, its drag kD |Omega s| Omega s.
        gauss += weight[k] * s * kD * std::fabs(Omega * s) * Omega * s;
    }
    EXPECT_NEAR(F(3), -gauss * L, 1e-9 * std::fabs(gauss * L));
    EXPECT_GT(std::fabs(F(3)), 0.0);
    EXPECT_NEAR(F(1), 0.0, 1e-9); // the two outer stations' forces cancel

    // Axial drag by end type: open ends count the annulus, closed ones the full disc.
    const Vector6d axial = Twist(0, 0, 2.0, 0, 0, 0);
    CHydroCylinder closed(0.1, R, L, 40.0, 1, "M");
    F = CylinderLoads(c, axial, deep, level, water);
    EXPECT_NEAR(F(2), -kPi / 2 * kRho * (R * R - 0.01) * 4.0 * 2.0 / 3.0 * L, 1e-9);
    F = CylinderLoads(closed, axial, deep, level, water);
    EXPECT_NEAR(F(2), -kPi / 2 * kRho * R * R * 4.0 * 2.0 / 3.0 * L, 1e-9);
}

TEST(HydroCylinder, OnlyStationsBelowTheSurfaceCount) {
    Water water;
    const double R = 0.3, L = 2.0, kD = 0.2 * kRho * 2 * R;
    CHydroCylinder c(0.0, R, L, 40.0, 0, "M");
    const Vector6d V = Twist(0, 1.0, 0, 0, 0, 0);
    // Upright, its centre just below the surface: the middle and lower stations count.
    Vector6d F =
        CylinderLoads(c, V, Eigen::Vector3d(0, 0, 0.01), Eigen::Quaterniond::Identity(), water);
    EXPECT_NEAR(F(1), -kD * L * (8.0 / 9 + 5.0 / 9), 1e-9);
    // The lower station's force at s = +sqrt(3/5) L/2 turns it.
    EXPECT_NEAR(F(3), std::sqrt(0.6) * L / 2 * kD * L * 5.0 / 9, 1e-9);
    // Wholly in the air: the weight only.
    F = CylinderLoads(c, V, Eigen::Vector3d(0, 0, -5), Eigen::Quaterniond::Identity(), water);
    EXPECT_LT(F.norm(), 1e-12);
    // At rest in still water: the weight only.
    F = CylinderLoads(c, Vector6d::Zero(), Eigen::Vector3d(0, 0, 10),
                      Eigen::Quaterniond::Identity(), water);
    EXPECT_LT(F.norm(), 1e-12);
}

TEST(HydroCylinder, AddedMassOfACylinder) {
    Water water;
    CHydroCylinder c(0.0, 0.5, 2.0, 10.0, 0, "M");
    Matrix6d M, base;
    c.GetMassMatrix(M, Eigen::Vector3d(0, 0, 5), 0.0, nullptr, &water.env);
    CRigidCylinder(0.0, 0.5, 2.0, 10.0, 0, "M")
        .GetMassMatrix(base, Eigen::Vector3d::Zero(), 0.0, nullptr, nullptr);
    Matrix6d added = Matrix6d::Zero();
    added.diagonal() << 2, 2, 0.5, 2.0 / 3, 2.0 / 3, 0;
    EXPECT_TRUE((M - base).isApprox(kRho * kPi * 0.25 * added, 1e-14));
}

// Held against its weight and pulled sideways by a spring k (both an external wrench), a
// submerged cylinder swings with 2 pi sqrt((m + m_a) / k), m_a = rho pi R^2 L.
TEST(HydroCylinder, SpringOscillationCarriesTheAddedMass) {
    Water water;
    const double m = 50, R = 0.1, L = 1.0, k = 1000;
    CRigidCompositeBody body;
    body.AddBody(std::make_unique<CHydroCylinder>(0.0, R, L, m, 1, "M"), Pose::Zero());
    typedef Vector13d State;
    auto rate = [&](const State& y) {
        Vector6d external;
        external << -k * y(0), 0, -m * kG, 0, 0, 0;
        State out;
        body.StateDerivative(out, y.head<3>(), Eigen::Quaterniond(y(3), y(4), y(5), y(6)),
                             y.segment<3>(7), y.segment<3>(10), external, &water.env, 0.0, nullptr);
        return out;
    };
    State y;
    y << 0.01, 0, 10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0;
    const double h = 1e-3;
    std::vector<double> up;
    for (int i = 0; i < 8000; ++i) {
        const State k1 = rate(y), k2 = rate(y + h / 2 * k1), k3 = rate(y + h / 2 * k2),
                    k4 = rate(y + h * k3);
        const double before = y(0);
        y += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
        if (before < 0 && y(0) >= 0)
            up.push_back(h * i + h * (-before) / (y(0) - before));
    }
    ASSERT_GE(up.size(), 3u);
    const double period = (up.back() - up.front()) / (up.size() - 1);
    const double ma = kRho * kPi * R * R * L;
    EXPECT_NEAR(period, 2 * kPi * std::sqrt((m + ma) / k), 2e-3);
    EXPECT_NEAR(y(2), 10.0, 1e-9); // held at its depth
}

PolyplateData Square(double side, double t, double m) {
    PolyplateData data;
    const double a = side / 2;
    BuildPolyplateData(data, 4, {-a, a, a, -a}, {-a, -a, a, a}, t, m, "M");
    return data;
}

TEST(HydroPolyplate, NormalForceFlatEdgeOnAndAcrossTheLiftThreshold) {
    Water water;
    CHydroPolyplate plate(Square(1.0, 0.02, 10.0));
    const Eigen::Vector3d deep(0, 0, 5);
    const Eigen::Quaterniond flat = Eigen::Quaterniond::Identity();
    auto loads = [&](const Vector6d& V, const Eigen::Quaterniond& q) {
        Vector6d F, weight;
        plate.GetForces(F, V, deep, q, &water.env, 0.0, nullptr);
        CRigidPolyplate(Square(1.0, 0.02, 10.0))
            .GetForces(weight, V, deep, q, nullptr, 0.0, nullptr);
        return Vector6d(F - weight);
    };
    // Falling flat at 0.4 m/s: 0.59 rho A v^2 against the motion, no lift.
    Vector6d F = loads(Twist(0, 0, 0.4, 0, 0, 0), flat);
    EXPECT_NEAR(F(2), -0.59 * kRho * 0.16, 1e-9);
    EXPECT_NEAR(F(0), 0.0, 1e-12);
    // Moving in its plane: friction only, no normal force and no lift.
    F = loads(Twist(0.4, 0, 0, 0, 0, 0), flat);
    EXPECT_EQ(F(2), 0.0);
    EXPECT_NEAR(F(0), -0.05 * kRho * 0.16, 1e-9);
    // Across |d.z / n| = 0.3 the thin-plate lift switches on: the normal force jumps.
    auto normal = [&](double ratio) { return loads(Twist(-1.0, 0, -ratio, 0, 0, 0), flat)(2); };
    const double below = normal(0.2999), above = normal(0.3001);
    // The lift's jump, besides a drag change of 0.07 N.
    EXPECT_NEAR(below - above, 0.5 * kPi * kRho * (0.2999 * 0.2999 + 1) * 0.2999, 0.1);
    // Above the still-water level: the weight only.
    Vector6d Fair, weight;
    plate.GetForces(Fair, Twist(0, 0, 2, 0, 0, 0), Eigen::Vector3d(0, 0, -1), flat, &water.env, 0.0,
                    nullptr);
    CRigidPolyplate(Square(1.0, 0.02, 10.0))
        .GetForces(weight, Vector6d::Zero(), Eigen::Vector3d::Zero(), flat, nullptr, 0.0, nullptr);
    EXPECT_TRUE(Fair.isApprox(weight));
}

// Dropped flat from rest it reaches sqrt(m g / (0.59 rho A)); edge-on, with no normal force
// and no lift, only the in-plane friction holds it: sqrt(m g / (0.05 rho A)).
TEST(HydroPolyplate, FallingFlatReachesTheTerminalSpeedEdgeOnFallsFreely) {
    Water water;
    const double m = 10.0, A = 1.0;
    struct Case {
        const char* what;
        Eigen::Quaterniond q;
        double speed; // terminal
    };
    const Case cases[] = {
        {"flat", Eigen::Quaterniond::Identity(), std::sqrt(m * kG / (0.59 * kRho * A))},
        {"edge-on", Eigen::Quaterniond(Eigen::AngleAxisd(kPi / 2, Eigen::Vector3d::UnitX())),
         std::sqrt(m * kG / (0.05 * kRho * A))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRigidCompositeBody body;
        body.AddBody(std::make_unique<CHydroPolyplate>(Square(1.0, 0.02, m)), Pose::Zero());
        typedef Vector13d State;
        auto rate = [&](const State& y) {
            State out;
            body.StateDerivative(out, y.head<3>(), Eigen::Quaterniond(y(3), y(4), y(5), y(6)),
                                 y.segment<3>(7), y.segment<3>(10), Vector6d::Zero(), &water.env,
                                 0.0, nullptr);
            return out;
        };
        State y;
        y << 0, 0, 1, c.q.w(), c.q.x(), c.q.y(), c.q.z(), 0, 0, 0, 0, 0, 0;
        const double h = 1e-3, end = std::string(c.what) == "flat" ? 10.0 : 2.0;
        for (int i = 0; i < static_cast<int>(end / h + 0.5); ++i) {
            const State k1 = rate(y), k2 = rate(y + h / 2 * k1), k3 = rate(y + h / 2 * k2),
                        k4 = rate(y + h * k3);
            y += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
        }
        EXPECT_NEAR(y(9), c.speed, 1e-4 * c.speed);
        EXPECT_NEAR(y(7), 0.0, 1e-12);
    }
}

} // namespace
