// The Kalman-filter examples under the engine's Kalman integrator: a pendulum tracked from
// its degraded angle, a constant force fitted by ZeroDynamics from a ball's degraded
// position, models that only predict, measurements lost in part or in whole, and a
// wrong-size matrix of a test object beside them.
#include "CExceptions.h"
#include "IKvIntegrator.h"
#include "ModelTest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ResultsTable;

namespace {

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

// Fixed 0.01 s steps, a measurement update every 0.1 s.
std::string Kalman(double end, double dt = 0.1) {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:" + std::to_string(dt) + ":" + e + "," + e +
           "\" INTEGRATORMETHOD=\"4\" STEPSIZE=\"0.01\" HMIN=\"0.1\" FILEOUTPUT=\"objects:all\"";
}

// The example: a 2 m pendulum released at 0.4 rad, its angle sampled every 0.1 s with noise
// of 0.05 rad; the filter starts at rest hanging straight down and finds the swing.
TEST(KalmanExamples, PendulumEstimateConvergesOnTheDegradedAngle) {
    ModelTest test("kalman_pendulum");
    ASSERT_EQ(
        test.Run(testsupport::ReadFile(testsupport::SourceDir() + "/examples/kalman_pendulum.xml")),
        StepResult::kEnded);
    const ResultsTable table = test.Results();
    const auto truth = table.Column("Truth", "Angle_0"),
               estimate = table.Column("Filter", "Angle_0");
    const auto measured = table.Column("Sensor", "Out1_0");
    double squared = 0, measuredSquared = 0;
    int n = 0;
    for (size_t r = 0; r < truth.size(); ++r) {
        if (table.times[r] < 10.0)
            continue;
        squared += (estimate[r] - truth[r]) * (estimate[r] - truth[r]);
        measuredSquared += (measured[r] - truth[r]) * (measured[r] - truth[r]);
        ++n;
    }
    ASSERT_GT(n, 100);
    EXPECT_LT(std::sqrt(squared / n), 0.05);
    EXPECT_LT(std::sqrt(squared / n), 0.5 * std::sqrt(measuredSquared / n));
    EXPECT_GT(std::sqrt(measuredSquared / n), 0.03); // the measurement was noisy indeed
}

// A 2 x 2 matrix for the filter written out below.
struct M2 {
    double a, b, c, d; // [[a, b], [c, d]]
    M2 operator*(const M2& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
    M2 operator+(const M2& o) const { return {a + o.a, b + o.b, c + o.c, d + o.d}; }
    M2 T() const { return {a, c, b, d}; }
};

// The Kalman pendulum of length 2 m at angles of a micro-radian, where sin x = x to 1e-13:
// the filter is then a linear Kalman filter, and the one written here follows it step by
// step. Its model x' = A x with A = [[0, 1], [-g/L, 0]] advances by Heun's method, whose step
// is Phi = I + h A + (h A)^2 / 2 on a linear system; the angle measured is z = a sin(w t)
// every 0.1 s (ten steps), with H = [1, 0]. The sigma points drawn after an update are
// propagated to the next one, where the process noise joins the covariance:
//     C = Phi^10 A+ Phi^10^T, P- = C + Q,
//     S = H C H^T + R, K = C H^T / S, x+ = x- + K (z - H x-), A+ = P- - K S K^T,
// so the noise of an interval reaches the gain at the next update, as a filter with
// P- = Phi (P+ + Q) Phi^T does. Values are compared in units of the micro-radian scale.
TEST(KalmanExamples, PendulumFollowsTheLinearFilterOfItsEquations) {
    const double s = 1e-6; // scale of angles [rad]
    const double g = 9.81, L = 2.0, h = 0.01, a = s, w = 2 * 3.14159265358979323846 * 0.25;
    const double p0 = 1.0, q = 1e-3, r = 0.0025; // in units of s^2
    ModelTest test("kalman_linear");
    auto sim = test.Build(
        ModelXml("TOUTPUT=\"0,0:0.1:3,3\" INTEGRATORMETHOD=\"4\" STEPSIZE=\"0.01\" HMIN=\"0.1\" "
                 "FILEOUTPUT=\"object.Filter:states\"",
                 Lib("Kalman/Example/Pendulum", "Filter",
                     "Length=\"2\" AngleNoise=\"1e-15\" AngularVelocityNoise=\"1e-15\" "
                     "MeasurementNoise=\"2.5e-15\" InitialP=\"1e-12,1e-12\"") +
                     Lib("Src/Sine", "Z", "Amplitude=\"1e-06\" FHz=\"0.25\" PhaseRad=\"0\""),
                 "<Connection Filter.Angle=\"Z.Out\"/>",
                 "<InitialCondition Filter.Angle=\"5e-07\" Filter.AngularVelocity=\"0\"/>"));
    IKvIntegrator& integrator = *sim->GetIntegrator();
    ASSERT_EQ(sim->GetNumStates(), 2);

    const M2 hA{0, h, -g / L * h, 0};
    const M2 phi = M2{1, 0, 0, 1} + hA + M2{0.5, 0, 0, 0.5} * (hA * hA);
    const M2 Q{q, 0, 0, q};
    // The filter in the order above, and a textbook filter P- = Phi P+ Phi^T + Q for the
    // figure of how far the two orders lie apart.
    std::array<double, 2> x{0.5, 0.0}, xt = x; // in units of s
    M2 C{p0, 0, 0, p0}, Ct = C;
    double worst = 0, apart = 0;
    for (int step = 1; step <= 300; ++step) {
        ASSERT_NE(sim->PerformSingleStep(), StepResult::kFailed);
        x = {phi.a * x[0] + phi.b * x[1], phi.c * x[0] + phi.d * x[1]};
        xt = {phi.a * xt[0] + phi.b * xt[1], phi.c * xt[0] + phi.d * xt[1]};
        C = phi * C * phi.T();
        Ct = phi * Ct * phi.T();
        if (step % 10 == 0) {
            const double t = step * h, z = a * std::sin(w * t) / s;
            const M2 P = C + Q;
            const double S = C.a + r, k0 = C.a / S, k1 = C.c / S, e = z - x[0];
            x = {x[0] + k0 * e, x[1] + k1 * e};
            C = P + M2{-k0 * S * k0, -k0 * S * k1, -k1 * S * k0, -k1 * S * k1};
            const M2 Pt = Ct + Q;
            const double St = Pt.a + r, t0 = Pt.a / St, t1 = Pt.c / St, et = z - xt[0];
            xt = {xt[0] + t0 * et, xt[1] + t1 * et};
            Ct = Pt + M2{-t0 * St * t0, -t0 * St * t1, -t1 * St * t0, -t1 * St * t1};
        }
        ASSERT_NEAR(integrator.GetTime(), step * h, 1e-12);
        const double* X = integrator.GetStates();
        for (int i = 0; i < 2; ++i) {
            worst = std::max(worst, std::fabs(X[i] / s - x[static_cast<size_t>(i)]));
            apart =
                std::max(apart, std::fabs(xt[static_cast<size_t>(i)] - x[static_cast<size_t>(i)]));
        }
    }
    EXPECT_LT(worst, 1e-10);
    EXPECT_GT(apart, 1e-6); // the other order would be told apart
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.3g %.3g", worst, apart);
    RecordProperty("DifferenceAndOtherOrder", figures);
}

// A neutral ball pushed by a constant force, its position degraded; a Kalman ball whose
// force is the state of a ZeroDynamics object tracks it, and those states settle on the
// force. The true ball is a plain ball: its states have no covariance of their own and
// pick up only rounding-level covariance in the filter, which must not stop the run.
TEST(KalmanExamples, ZeroDynamicsFitsAConstantForce) {
    ModelTest test("kalman_force");
    const std::string ball = "Radius=\"0.1\" Density=\"1000\"";
    const std::string objects =
        Lib("Example/HydroBall", "Truth", ball) +
        Lib("Signal/Samplifier", "Sensor",
            "PortWidth=\"1\" SamplingPeriod1=\"0.1,0.1,0.1\" NoiseStdDev1=\"0.01,0.01,0.01\" "
            "NoiseSeed=\"5\"") +
        Lib("Kalman/Example/HydroBall", "Filter",
            ball + " MeasurementNoise=\"1e-4\" PositionUncertainty=\"1e-8\" "
                   "VelocityUncertainty=\"1e-6\" InitialDiagP=\"1e-4,1e-4,1e-4,1e-4,1e-4,1e-4\"") +
        Lib("Kalman/ZeroDynamics", "Force",
            "Dimension=\"3\" P0=\"100,100,100\" Q=\"1e-3,1e-3,1e-3\"");
    ASSERT_EQ(
        test.Run(ModelXml(Kalman(40.0, 1.0), objects,
                          "<Connection Truth.ExternForce=\"10,-5,2\" Truth.Current=\"0,0,0\" "
                          "Sensor.In1=\"Truth.Position\" Filter.MeasuredPosition=\"Sensor.Out1\" "
                          "Filter.ExternForce=\"Force.State\" Filter.Current=\"0,0,0\"/>",
                          "<InitialCondition Truth.Position=\"0,0,0\" Truth.Velocity=\"0,0,0\" "
                          "Filter.Position=\"0,0,0\" Filter.Velocity=\"0,0,0\"/>")),
        StepResult::kEnded);
    const ResultsTable table = test.Results();
    const double force[3] = {10, -5, 2};
    for (int i = 0; i < 3; ++i) {
        const std::string c = "State_" + std::to_string(i);
        EXPECT_NEAR(table.Column("Force", c).back(), force[i], 0.1 * std::fabs(force[i])) << i;
        EXPECT_EQ(table.Column("Force", c).front(), 0.0);
        const std::string p = "Position_" + std::to_string(i);
        // The sample is up to one period old when the filter uses it: a lag of about 0.1 m.
        EXPECT_NEAR(table.Column("Filter", p).back(), table.Column("Truth", p).back(), 0.2);
    }
}

// Only objects without measurements: the filter only predicts, and ZeroDynamics' states
// stay where they started.
TEST(KalmanExamples, WithoutMeasurementsTheFilterOnlyPredicts) {
    ModelTest test("kalman_predict");
    const std::string objects =
        Lib("Kalman/ZeroDynamics", "Z", "Dimension=\"2\" P0=\"1,2\" Q=\"0.1,0.1\"") +
        Lib("Kalman/Example/HydroCable", "C",
            "Diameter=\"0.02\" Density=\"1000\" Length=\"12\" Modulus=\"0.001\" "
            "InternalPoints=\"3\" ElementPositionUncertainty=\"1e-6\" "
            "ElementVelocityUncertainty=\"1e-6\" "
            "ElementInitialDiagP=\"1e-6,1e-6,1e-6,1e-6,1e-6,1e-6\"");
    ASSERT_EQ(test.Run(ModelXml(Kalman(2.0), objects,
                                "<Connection C.PositionA=\"0,0,0\" C.PositionB=\"10,0,0\" "
                                "C.VelocityA=\"0,0,0\" C.VelocityB=\"0,0,0\" C.Current=\"0,0,0\"/>",
                                "<InitialCondition Z.State=\"1.5,-2\"/>")),
              StepResult::kEnded);
    const ResultsTable table = test.Results();
    for (double v : table.Column("Z", "State_0"))
        EXPECT_EQ(v, 1.5);
    for (double v : table.Column("Z", "State_1"))
        EXPECT_EQ(v, -2.0);
    // The neutral cable stays on its catenary, within the filter's spread of its points.
    EXPECT_NEAR(table.Column("C", "Position2_2").back(), table.Column("C", "Position2_2").front(),
                1e-4);
}

// A ball held at (1, 2, 3) measured with its x lost at every sample: y and z are corrected
// from the filter's wrong start, x is not.
TEST(KalmanExamples, LostMeasurementEntriesAreLeftOut) {
    struct Case {
        const char* what;
        const char* loss;
        bool yCorrected;
    };
    for (const Case& c : {Case{"x lost", "1,0,0", true}, Case{"all lost", "1,1,1", false}}) {
        SCOPED_TRACE(c.what);
        ModelTest test("kalman_lost");
        const std::string ball = "Radius=\"0.1\" Density=\"1000\"";
        const std::string objects =
            Lib("Signal/Samplifier", "Sensor",
                std::string("PortWidth=\"1\" SamplingPeriod1=\"0,0,0\" LossProbability1=\"") +
                    c.loss + "\"") +
            Lib("Kalman/Example/HydroBall", "Filter",
                ball + " MeasurementNoise=\"1e-4\" PositionUncertainty=\"1e-6\" "
                       "VelocityUncertainty=\"1e-6\" InitialDiagP=\"10,10,10,1,1,1\"");
        ASSERT_EQ(test.Run(ModelXml(Kalman(3.0), objects,
                                    "<Connection Sensor.In1=\"1,2,3\" "
                                    "Filter.MeasuredPosition=\"Sensor.Out1\" "
                                    "Filter.ExternForce=\"0,0,0\" Filter.Current=\"0,0,0\"/>",
                                    "<InitialCondition Filter.Position=\"0,0,0\" "
                                    "Filter.Velocity=\"0,0,0\"/>")),
                  StepResult::kEnded);
        const ResultsTable table = test.Results();
        EXPECT_NEAR(table.Column("Filter", "Position_0").back(), 0.0, 1e-9);
        if (c.yCorrected) {
            EXPECT_NEAR(table.Column("Filter", "Position_1").back(), 2.0, 0.05);
            EXPECT_NEAR(table.Column("Filter", "Position_2").back(), 3.0, 0.05);
        } else {
            EXPECT_NEAR(table.Column("Filter", "Position_1").back(), 0.0, 1e-9);
        }
    }
}

TEST(KalmanExamples, WrongSizeMatrixOfATestObjectIsNamed) {
    ModelTest test("kalman_shape");
    const std::string shape = "<Lib LibName=\"" + std::string(KORVO_KALMAN_PLUGIN_DIR) +
                              "/kalmantest\" SimObject=\"KalmanTest/Shape\" Name=\"Odd\" "
                              "States=\"3\" P0=\"1,1\"/>";
    std::string message = "(no error)";
    try {
        test.Build(
            ModelXml("STEPSIZE=\"0.1\" HMIN=\"0.1\"",
                     Lib("Kalman/ZeroDynamics", "Z", "Dimension=\"1\" P0=\"1\" Q=\"0\"") + shape));
    } catch (const CExceptions& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("KalmanObject : Odd supplied a covariance matrix P0 with dimension "
                           "2 x 2. Expected 3 x 3."),
              std::string::npos)
        << message;
}

} // namespace
