// The Kalman-filter examples under the engine's Kalman integrator: a pendulum tracked from
// its degraded angle, a constant force fitted by ZeroDynamics from a ball's degraded
// position, models that only predict, measurements lost in part or in whole, and a
// wrong-size matrix of a test object beside them.
#include "CExceptions.h"
#include "ModelTest.h"

#include <cmath>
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
