// The measurement degrader in whole models: the input is a ramp equal to the time, the
// integrator steps fixed at 0.125 s (exact in binary). A row at T > 0 shows what the
// step-flagged evaluation at the start of the step ending at T, T - h, released; the row at
// 0 shows the value passed through during set-up.
#include "CExceptions.h"
#include "ModelTest.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ResultsTable;

namespace {

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

// t on "Clock.Out"; the degrader listed before the integrator that sums its output (unless
// it loses samples: a NaN stops the integrator), so the flagged evaluation's release is what
// the step's stages see.
ResultsTable RunRamp(const std::string& samplifier, double h, double end,
                     const std::string& name = "ramp", bool summed = true) {
    ModelTest test(name);
    const std::string e = std::to_string(end);
    const std::string objects = Lib("Src/Ramp", "Clock",
                                    "StartValue=\"0\" StopValue=\"1000\" StartTime=\"0\" "
                                    "StopTime=\"1000\"") +
                                Lib("Signal/Samplifier", "S", samplifier) +
                                Lib("Math/Integrator", "Sum", "");
    EXPECT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:" + std::to_string(h) + ":" + e + "," + e +
                                    "\" INTEGRATORMETHOD=\"4\" STEPSIZE=\"" + std::to_string(h) +
                                    "\" FILEOUTPUT=\"objects:all\"",
                                objects,
                                std::string("<Connection S.In1=\"Clock.Out\" Sum.In=\"") +
                                    (summed ? "S.Out1" : "0") + "\"/>",
                                "<InitialCondition Sum.State=\"0\"/>")),
              StepResult::kEnded);
    return test.Results();
}

struct Expectation {
    const char* what;
    std::string parameters;
    double h, end;
    // What the flagged evaluation at t released (NaN for a lost sample).
    double (*released)(double t);
    bool summed;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const Expectation kCases[] = {
    // Samples at 0, 1, 2 ...: k held from k until k + 1.
    {"1 s period", "PortWidth=\"1\" SamplingPeriod1=\"1\"", 0.125, 5.0,
     [](double t) { return std::floor(t); }, true},
    // Taken every 0.25 s, each released at the first flagged evaluation 0.5 s later; until
    // the first release the value passed through at the start.
    {"0.5 s delay", "PortWidth=\"1\" SamplingPeriod1=\"0.25\" TimeDelay1=\"0.5\"", 0.125, 4.0,
     [](double t) { return t < 0.5 ? 0.0 : std::floor((t - 0.5) / 0.25) * 0.25; }, true},
    {"bias only", "PortWidth=\"1\" SamplingPeriod1=\"0\" NoiseBias1=\"0.25\"", 0.125, 2.0,
     [](double t) { return t + 0.25; }, true},
    {"loss probability 1", "PortWidth=\"1\" SamplingPeriod1=\"0\" LossProbability1=\"1\"", 0.125,
     1.0, [](double) { return kNaN; }, false},
    // Nothing before 2 s: until then the value passed through at the start.
    {"first sample time", "PortWidth=\"1\" SamplingPeriod1=\"0.5\" FirstSampleTime1=\"2\"", 0.125,
     4.0, [](double t) { return t < 2 ? 0.0 : std::floor(t / 0.5) * 0.5; }, true},
    // More than 1024 samples wait: each new one drops the oldest, whose release time is
    // then always ahead, so nothing is ever released.
    {"zero period, 1600 waiting", "PortWidth=\"1\" SamplingPeriod1=\"0\" TimeDelay1=\"200\"", 0.125,
     220.0, [](double) { return 0.0; }, true},
};

TEST(SamplifierModel, SamplingDelayNoiseLossAndWaitingSamples) {
    for (const Expectation& c : kCases) {
        SCOPED_TRACE(c.what);
        const ResultsTable table = RunRamp(c.parameters, c.h, c.end, "ramp", c.summed);
        const auto out = table.Column("S", "Out1_0");
        const auto sum = table.Column("Sum", "State_0");
        ASSERT_FALSE(out.empty());
        for (size_t r = 0; r < out.size(); ++r) {
            const double T = table.times[r];
            SCOPED_TRACE(T);
            // The first row follows the first flagged evaluation, at 0.
            const double expected = c.released(std::max(0.0, T - c.h));
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(out[r])) << out[r];
                continue;
            }
            EXPECT_NEAR(out[r], expected, 1e-9);
            // Held through each step, stages included: the sum grows by h times the value
            // the step's flagged evaluation left.
            if (r > 0 && c.summed) {
                EXPECT_NEAR(sum[r], sum[r - 1] + c.h * out[r], 1e-6 * (1 + sum[r]));
            }
        }
    }
}

TEST(SamplifierModel, OutliersAndTags) {
    const ResultsTable table = RunRamp("PortWidth=\"1\" Tags=\"Depth\" SamplingPeriod1=\"0\" "
                                       "OutlierProbability1=\"1\" NoiseSeed=\"3\"",
                                       0.125, 2.0, "outliers");
    const auto out = table.Column("S", "Out1_0"), tagged = table.Column("S", "Depth_0");
    for (size_t r = 1; r < out.size(); ++r) {
        const double input = table.times[r] - 0.125;
        EXPECT_TRUE(std::fabs(out[r] - 11 * input) < 1e-6 || std::fabs(out[r] + 9 * input) < 1e-6)
            << out[r];
        EXPECT_EQ(out[r], tagged[r]);
    }
}

TEST(SamplifierModel, SameSeedSameRun) {
    const std::string noisy = "PortWidth=\"1\" SamplingPeriod1=\"0.25\" NoiseStdDev1=\"0.3\" "
                              "OutlierProbability1=\"0.1\" LossProbability1=\"0.1\" "
                              "AvgLostSamples1=\"2\" NoiseSeed=\"2024\"";
    const auto first = RunRamp(noisy, 0.125, 20.0, "seed_a", false).Column("S", "Out1_0");
    const auto second = RunRamp(noisy, 0.125, 20.0, "seed_b", false).Column("S", "Out1_0");
    ASSERT_EQ(first.size(), second.size());
    int lost = 0;
    for (size_t r = 0; r < first.size(); ++r) {
        if (std::isnan(first[r])) {
            EXPECT_TRUE(std::isnan(second[r]));
            ++lost;
        } else {
            EXPECT_EQ(first[r], second[r]);
        }
    }
    EXPECT_GT(lost, 0);
}

// During set-up a cable downstream reads its end straight through the degrader and starts
// on its catenary from there; the degrader's first row keeps that value.
TEST(SamplifierModel, PassesThroughDuringSetUp) {
    ModelTest test("pass_through");
    const std::string objects =
        Lib("Signal/Samplifier", "S",
            "PortWidth=\"1\" SamplingPeriod1=\"1,1,1\" FirstSampleTime1=\"5,5,5\"") +
        Lib("Example/HydroCable", "C",
            "Diameter=\"0.02\" Density=\"1000\" Length=\"12\" Modulus=\"1\" InternalPoints=\"3\"");
    ASSERT_EQ(
        test.Run(ModelXml("TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.01\" "
                          "FILEOUTPUT=\"objects:all\"",
                          objects,
                          "<Connection S.In1=\"4,0,3\" C.PositionA=\"S.Out1\" "
                          "C.PositionB=\"10,0,3\" C.VelocityA=\"0,0,0\" C.VelocityB=\"0,0,0\" "
                          "C.Current=\"0,0,0\"/>")),
        StepResult::kEnded);
    const ResultsTable table = test.Results();
    EXPECT_EQ(table.Column("S", "Out1_0").front(), 4.0);
    EXPECT_EQ(table.Column("S", "Out1_2").back(), 3.0);
    // The first point 3 m along the sagging curve from (4, 0, 3).
    EXPECT_GT(table.Column("C", "Position1_0").front(), 4.0);
    EXPECT_LT(table.Column("C", "Position1_0").front(), 7.0);
}

} // namespace
