/*
 * Runs the example models from the source tree to their end and compares each recorded row with
 * the exact solution, so an edited example is tested as it stands.
 */
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>

using testsupport::ModelTest;

namespace {

std::string Example(const std::string& name) {
    return testsupport::ReadFile(testsupport::SourceDir() + "/examples/" + name);
}

TEST(Examples, SineIntoGain) {
    ModelTest test("example_sine_gain");
    EXPECT_EQ(test.Run(Example("sine_gain.xml")), StepResult::kEnded);
    const auto table = test.Results();
    // Asserted, not expected: a wrong row count ends the test before the loop compares anything.
    ASSERT_EQ(table.times.size(), 41u);
    const auto wave = table.Column("Wave", "Out_0");
    const auto amplified = table.Column("Amplified", "Out_0");
    for (size_t i = 0; i < table.times.size(); ++i) {
        EXPECT_NEAR(wave[i], std::sin(2 * M_PI * table.times[i]), 1e-6);
        // Compared with the recorded wave, not the exact sine, so this tests the gain by itself.
        EXPECT_NEAR(amplified[i], 2.5 * wave[i], 1e-5);
    }
}

// x'' = -(k/m) x with k = 4, m = 1, x0 = 0.5, all set through variables.
TEST(Examples, OscillatorWithVariables) {
    ModelTest test("example_oscillator");
    EXPECT_EQ(test.Run(Example("oscillator.xml")), StepResult::kEnded);
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 101u);
    const auto x = table.Column("Position", "State_0");
    const auto v = table.Column("Velocity", "State_0");
    for (size_t i = 0; i < table.times.size(); ++i) {
        const double t = table.times[i];
        // The angular frequency is sqrt(4/1) = 2; the derivative of 0.5 cos(2t) is -sin(2t), the
        // velocity below.
        EXPECT_NEAR(x[i], 0.5 * std::cos(2 * t), 1e-6);
        EXPECT_NEAR(v[i], -std::sin(2 * t), 1e-6);
    }
}

} // namespace
