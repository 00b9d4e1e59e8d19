// The example ball, pendulum and cables and the cable pendulum as whole models through the
// headless engine, against closed-form answers: pendulum periods from the complete elliptic
// integral, a ball's fall with quadratic drag, cables hanging and at rest on their catenary.
#include "CExceptions.h"
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ResultsTable;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 9.81;

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

// Error-controlled steps, tight, with rows every dt up to end.
// Rows every dt, or with dt 0 a row at every accepted step (which holds the states the
// integrator computed, where rows between steps are interpolated linearly).
std::string Tight(double dt, double end) {
    const std::string e = std::to_string(end);
    const std::string rows = dt > 0.0 ? std::to_string(dt) + ":" + e : e;
    return "TOUTPUT=\"0,0:" + rows + "," + e +
           "\" RELTOL=\"1e-10\" ABSTOL=\"1e-10\" HMAX=\"0.01\" FILEOUTPUT=\"objects:all\"";
}

// Complete elliptic integral of the first kind K(k), by the arithmetic-geometric mean.
double EllipticK(double k) {
    double a = 1.0, b = std::sqrt(1.0 - k * k);
    for (int i = 0; i < 40; ++i) {
        const double an = (a + b) / 2;
        b = std::sqrt(a * b);
        a = an;
    }
    return kPi / (2 * a);
}

// Mean period between upward zero crossings, each interpolated between rows.
double Period(const std::vector<double>& t, const std::vector<double>& x) {
    std::vector<double> up;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0 && x[i] >= 0.0)
            up.push_back(t[i - 1] + (t[i] - t[i - 1]) * (-x[i - 1]) / (x[i] - x[i - 1]));
    EXPECT_GE(up.size(), 2u);
    return up.size() < 2 ? 0.0 : (up.back() - up.front()) / (up.size() - 1);
}

TEST(PendulumModel, PeriodIsTheEllipticIntegralsAndEnergyStays) {
    struct Case {
        double theta0, tolerance;
    };
    const double L = 9.81;
    for (const Case& c : {Case{0.05, 1e-3}, Case{2.5, 1e-3}}) {
        SCOPED_TRACE(c.theta0);
        ModelTest test("pendulum");
        ASSERT_EQ(test.Run(ModelXml(Tight(0.01, 40.0),
                                    Lib("Example/Pendulum", "P", "Length=\"9.81\""), "",
                                    "<InitialCondition P.Angle=\"" + std::to_string(c.theta0) +
                                        "\" P.AngularVelocity=\"0\"/>")),
                  StepResult::kEnded);
        const ResultsTable table = test.Results();
        const auto theta = table.Column("P", "Angle_0");
        const auto omega = table.Column("P", "AngularVelocity_0");
        const double expected = 4 * std::sqrt(L / kG) * EllipticK(std::sin(c.theta0 / 2));
        EXPECT_NEAR(Period(table.times, theta), expected, c.tolerance);
        if (c.theta0 == 0.05) {
            EXPECT_NEAR(expected, 6.28417, 1e-5);
        }
        // Energy per unit mass and length squared: w^2 / 2 + (g / L)(1 - cos theta).
        const double e0 = kG / L * (1 - std::cos(c.theta0));
        for (size_t r = 0; r < theta.size(); r += 100)
            EXPECT_NEAR(omega[r] * omega[r] / 2 + kG / L * (1 - std::cos(theta[r])), e0, 1e-6)
                << table.times[r];
    }
}

// From rest in still water: v = vt tanh(t sqrt(g beta k)), z = ln cosh(t sqrt(g beta k)) / k,
// vt = sqrt(g beta / k), with k = 3 rho_w Cd / (8 rho_b R) and beta = 1 - rho_w / rho_b.
TEST(HydroBallModel, FallWithQuadraticDragToTheTerminalSpeed) {
    const double R = 0.05;
    for (const double density : {2000.0, 500.0}) {
        SCOPED_TRACE(density);
        ModelTest test("ball");
        ASSERT_EQ(
            test.Run(ModelXml(Tight(0.0, 5.0),
                              Lib("Example/HydroBall", "B",
                                  "Radius=\"0.05\" Density=\"" + std::to_string(density) + "\""),
                              "<Connection B.ExternForce=\"0,0,0\" B.Current=\"0,0,0\"/>",
                              "<InitialCondition B.Position=\"0,0,10\" B.Velocity=\"0,0,0\"/>")),
            StepResult::kEnded);
        const ResultsTable table = test.Results();
        const double beta = 1 - 1000 / density, k = 3 * 1000 * 0.5 / (8 * density * R);
        const double a = std::fabs(beta) * kG, rate = std::sqrt(a * k), vt = std::sqrt(a / k);
        const double sign = beta > 0 ? 1.0 : -1.0; // a lighter ball rises (-z)
        const auto z = table.Column("B", "Position_2"), w = table.Column("B", "Velocity_2");
        for (size_t r = 0; r < z.size(); ++r) {
            const double t = table.times[r];
            SCOPED_TRACE(t);
            EXPECT_NEAR(w[r], sign * vt * std::tanh(rate * t), 1e-6);
            // The results file keeps seven digits.
            EXPECT_NEAR(z[r], 10 + sign * std::log(std::cosh(rate * t)) / k, 2e-5);
        }
        EXPECT_NEAR(w.back(), sign * vt, 1e-4);
        EXPECT_EQ(table.Column("B", "Position_0").back(), 0.0);
    }
}

// A ball of the water's density in a current c: no buoyancy drift, and its lag behind the
// water decays as 1 / (k t + 1 / c) under the quadratic drag. Given only its velocity, it
// starts at the origin.
TEST(HydroBallModel, NeutralBallDriftsWithTheCurrentOnly) {
    ModelTest test("neutral");
    ASSERT_EQ(test.Run(ModelXml(Tight(1.0, 60.0),
                                Lib("Example/HydroBall", "B", "Radius=\"0.05\" Density=\"1000\""),
                                "<Connection B.ExternForce=\"0,0,0\" B.Current=\"0.5,0,0\"/>",
                                "<InitialCondition B.Velocity=\"0,0,0\"/>")),
              StepResult::kEnded);
    const ResultsTable table = test.Results();
    EXPECT_EQ(table.Column("B", "Position_0").front(), 0.0);
    for (double z : table.Column("B", "Position_2"))
        EXPECT_EQ(z, 0.0);
    const double k = 3 * 1000 * 0.5 / (8 * 1000 * 0.05);
    const auto u = table.Column("B", "Velocity_0");
    for (size_t r = 0; r < u.size(); ++r)
        EXPECT_NEAR(u[r], 0.5 - 1 / (k * table.times[r] + 1 / 0.5), 1e-6) << table.times[r];
}

const std::string kCableEnds =
    "<Connection C.PositionA=\"0,0,0\" C.PositionB=\"10,0,2\" C.VelocityA=\"0,0,0\" "
    "C.VelocityB=\"0,0,0\" C.Current=\"0,0,0\"/>";

std::string Cable(double density) {
    return Lib("Example/HydroCable", "C",
               "Diameter=\"0.02\" Density=\"" + std::to_string(density) +
                   "\" Length=\"12\" Modulus=\"1\" InternalPoints=\"9\"");
}

// Started on its catenary, no segment is longer than l0 = 1.2 m; a cable of the water's
// density stays at rest there.
TEST(HydroCableModel, NeutralCableStaysAtRestOnItsCatenary) {
    ModelTest test("neutral_cable");
    ASSERT_EQ(test.Run(ModelXml(Tight(1.0, 10.0), Cable(1000), kCableEnds)), StepResult::kEnded);
    const ResultsTable table = test.Results();
    auto point = [&](size_t row, int p) {
        std::vector<double> x(3);
        for (int j = 0; j < 3; ++j)
            x[j] = table.rows[row][table.ColumnIndex("C", "Position" + std::to_string(p) + "_" +
                                                              std::to_string(j))];
        return x;
    };
    const std::vector<double> A = {0, 0, 0}, B = {10, 0, 2};
    for (int p = 1; p <= 10; ++p) {
        const auto a = p == 1 ? A : point(0, p - 1);
        const auto b = p == 10 ? B : point(0, p);
        EXPECT_LE(std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]), 1.2 + 1e-6) << p;
        EXPECT_GT(std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]), 1.1) << p; // it sags
    }
    for (int p = 1; p <= 9; ++p)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(point(table.rows.size() - 1, p)[j], point(0, p)[j], 1e-9) << p;
    // The ends report their own positions.
    EXPECT_EQ(table.Column("C", "PosB_0").back(), 10.0);
    EXPECT_EQ(table.Column("C", "PosB_2").back(), 2.0);
}

// A steel cable between fixed ends settles until the ends carry its weight in water.
TEST(HydroCableModel, HeavyCableSettlesOnItsEndsWithItsSubmergedWeight) {
    ModelTest test("heavy_cable");
    ASSERT_EQ(test.Run(ModelXml(Tight(1.0, 60.0), Cable(7800), kCableEnds)), StepResult::kEnded);
    const ResultsTable table = test.Results();
    const double M = 0.01 * 0.01 * kPi * 12 * 7800, weight = (1 - 1000.0 / 7800) * M * kG;
    const double sum = table.Column("C", "ForceA_2").back() + table.Column("C", "ForceB_2").back();
    EXPECT_NEAR(sum, weight, 0.005 * weight);
    EXPECT_NEAR(table.Column("C", "ForceA_0").back() + table.Column("C", "ForceB_0").back(), 0.0,
                0.005 * weight);
}

std::string CablePendulumLib(const std::string& extra = "") {
    return Lib("Adaptive/CablePendulum", "CP",
               "BallRadius=\"0.1\" BallDensity=\"7800\" CableDiameter=\"0.005\" "
               "CableDensity=\"1000\" CableLength=\"5\" CableModulus=\"10\" " +
                   extra);
}

// A dense ball on a light, stiff, neutral cable in still water swings with
// 2 pi sqrt(L / (g beta)): buoyancy, no added mass.
TEST(CablePendulumModel, SwingsWithTheBuoyantPendulumPeriod) {
    ModelTest test("cable_pendulum");
    const double theta = 0.05, L = 5;
    const std::string ball =
        std::to_string(L * std::sin(theta)) + ",0," + std::to_string(10 + L * std::cos(theta));
    ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:0.01:15,15\" FILEOUTPUT=\"objects:all\"",
                                Lib("DefaultEnvironment", "Sea", "Seadepth=\"100\"") +
                                    CablePendulumLib("InternalPoints=\"4\""),
                                "<Connection CP.SuspensionPos=\"0,0,10\" "
                                "CP.SuspensionVel=\"0,0,0\"/>",
                                "<InitialCondition CP.BallPosition=\"" + ball +
                                    "\" CP.BallVelocity=\"0,0,0\"/>")),
              StepResult::kEnded);
    const ResultsTable table = test.Results();
    const double beta = 1 - 1000.0 / 7800;
    EXPECT_NEAR(Period(table.times, table.Column("CP", "BallPosition_0")),
                2 * kPi * std::sqrt(L / (kG * beta)), 0.02 * 2 * kPi * std::sqrt(L / (kG * beta)));
}

// Neither the ball nor the cable given: the ball starts at the origin in the first pass, the
// cable on the catenary to it in the second.
TEST(CablePendulumModel, UnsetBallAndCableBuildInTwoPasses) {
    ModelTest test("two_passes");
    ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:0.001:0.001,0.001\" FILEOUTPUT=\"objects:all\"",
                                Lib("DefaultEnvironment", "Sea", "Seadepth=\"100\"") +
                                    CablePendulumLib("InternalPoints=\"3\""),
                                "<Connection CP.SuspensionPos=\"3,0,-3\" "
                                "CP.SuspensionVel=\"0,0,0\"/>")),
              StepResult::kEnded);
    const ResultsTable table = test.Results();
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(table.Column("CP", "BallPosition_" + std::to_string(j)).front(), 0.0);
    // Three points 1.25 m apart along the curve from (3, 0, -3), below the chord.
    double prev[3] = {3, 0, -3};
    for (int p = 1; p <= 3; ++p) {
        double x[3];
        for (int j = 0; j < 3; ++j)
            x[j] = table.Column("CP", "Position" + std::to_string(p) + "_" + std::to_string(j))
                       .front();
        EXPECT_LT(std::hypot(x[0] - prev[0], x[1] - prev[1], x[2] - prev[2]), 1.25 + 1e-9);
        EXPECT_GT(x[2], -x[0]); // below the chord to the origin
        std::copy(x, x + 3, prev);
    }
}

std::string BuildError(const std::string& objects, const std::string& connections) {
    ModelTest test("errors");
    try {
        test.Build(ModelXml("STEPSIZE=\"0.01\"", objects, connections,
                            "<InitialCondition CP.BallPosition=\"0,0,5\" "
                            "CP.BallVelocity=\"0,0,0\"/>"));
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(CablePendulumModel, ErrorsAUserMeets) {
    const std::string connections = "<Connection CP.SuspensionPos=\"0,0,0\" "
                                    "CP.SuspensionVel=\"0,0,0\"/>";
    const std::string sea = Lib("DefaultEnvironment", "Sea", "Seadepth=\"100\"");
    std::string message = BuildError(sea + CablePendulumLib("InternalPoints=\"0\""), connections);
    EXPECT_NE(message.find("Simobject <CP>, Parameter <InternalPoints>: Must be at least 1"),
              std::string::npos)
        << message;
    message = BuildError(CablePendulumLib("InternalPoints=\"2\""), connections);
    EXPECT_NE(message.find("Simobject <CP>: missing environment data"), std::string::npos)
        << message;
    message =
        BuildError(sea + Lib("Adaptive/CablePendulum", "CP",
                             "BallRadius=\"0.1\" BallDensity=\"7800\" CableDiameter=\"0.005\" "
                             "CableDensity=\"1000\" CableModulus=\"10\" InternalPoints=\"2\""),
                   connections);
    EXPECT_NE(message.find("Simobject <CP>, Parameter <CableLength>: requested but not found"),
              std::string::npos)
        << message;
}

} // namespace
