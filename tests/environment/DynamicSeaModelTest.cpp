// The dynamic deep-sea wave environment in whole models: sea state and current driven by
// input ports, observed through the probe and the lines it prints.
#include "NcFixtures.h"
#include "SeaModelTest.h"

#include <iostream>
#include <sstream>

using seatest::EnvLib;
using seatest::Probe;
using seatest::Values;
using testsupport::ModelTest;
using testsupport::ResultsTable;

namespace {

// Standard output while it lives.
class CapturedOutput {
public:
    CapturedOutput() : previous(std::cout.rdbuf(text.rdbuf())) {}
    ~CapturedOutput() { std::cout.rdbuf(previous); }
    std::string Text() const { return text.str(); }
    int Count(const std::string& line) const {
        int n = 0;
        const std::string all = text.str();
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
            ++n;
        return n;
    }

private:
    std::ostringstream text;
    std::streambuf* previous;
};

// Steps of 0.5 s to 2 s, a row at every step.
const std::string kSteps = "TOUTPUT=\"0,0:0.5:2,2\" STEPSIZE=\"0.5\"";

// A spectrum sea over two layers, printing what it rebuilds.
const std::string kSpectrumSea =
    "Spectrum=\"Spectrum\" RandomNumberSeed=\"9\" NumberOfWaves4Multiplier=\"3\" "
    "DepthLayerThickness=\"10,20\" SignificantWaveHeight=\"2\" MeanWavePeriod=\"6\" "
    "MainWaveDirectionRad=\"0.3\" PrintUpdatedParameters=\"true\" ";

std::string DynamicSea(const std::string& extra) {
    return EnvLib("DynamicDeepSeaGravityWaves", "Sea", extra);
}

std::string Step(const std::string& name, const std::string& from, const std::string& to, double at,
                 int width = 1) {
    return "<Lib LibName=\"base\" SimObject=\"Src/Step\" Name=\"" + name + "\" PortWidth=\"" +
           std::to_string(width) + "\" StartValue=\"" + from + "\" StopValue=\"" + to +
           "\" StartTime=\"" + std::to_string(at) + "\" StopTime=\"0\"/>";
}

const std::string kStillCurrent = "<Connection Sea.CurrentVelocity=\"0,0,0\" "
                                  "Sea.CurrentDirectionRads=\"0,0,0\"/>";

// Hs steps from 2 to 3 m at 1 s: the sea is rebuilt once, at the step, and says so; its
// energy grows with the square of the ratio.
TEST(DynamicSeaModel, HsStepRebuildsTheSpectrumOnceAtTheStep) {
    ModelTest test("dynamic_hs");
    CapturedOutput out;
    const auto table = seatest::Run(
        test, DynamicSea(kSpectrumSea) + Step("Hs", "2", "3", 1.0) + Probe("P", "3,-2,4"), kSteps,
        kStillCurrent + "<Connection Sea.SignificantWaveHeight=\"Hs.Out\" "
                        "Sea.MeanWavePeriod=\"6\" Sea.MainWaveDirectionRad=\"0.3\"/>");
    const std::string text = out.Text();
    EXPECT_EQ(out.Count("New Spectrum parameters are set:\n"), 1) << text;
    EXPECT_NE(text.find("Time [s]: 1\nNew Spectrum parameters are set:\nHs [m]: 3\nTp [s]: 6\n"
                        "MeanWaveDirection [rad]: 0.3\n"),
              std::string::npos)
        << text;
    // Equal inputs rebuild nothing: no current line either.
    EXPECT_EQ(out.Count("Current velocities"), 0);
    const auto before = Values(table, "P", "WaveStatistics", 4, 0);
    const auto after = Values(table, "P", "WaveStatistics", 4);
    EXPECT_NEAR(after[0], before[0] * 9.0 / 4.0, 1e-6 * before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[3], 12.0);
}

// The mean period alone regenerates the whole set from the held seed: the sea then is the
// one a fixed environment with that period and seed builds.
TEST(DynamicSeaModel, MeanPeriodAloneRegeneratesTheSetWithTheHeldSeed) {
    ModelTest dynamic("dynamic_period");
    const auto changed = seatest::Run(
        dynamic, DynamicSea(kSpectrumSea) + Step("Tp", "6", "8", 0.5) + Probe("P", "3,-2,4"),
        kSteps,
        kStillCurrent + "<Connection Sea.SignificantWaveHeight=\"2\" Sea.MeanWavePeriod=\"Tp.Out\" "
                        "Sea.MainWaveDirectionRad=\"0.3\"/>");
    ModelTest fixed("dynamic_period_fixed");
    const auto reference = seatest::Run(
        fixed,
        EnvLib("DeepSeaGravityWaves", "Sea",
               "Spectrum=\"Spectrum\" RandomNumberSeed=\"9\" NumberOfWaves4Multiplier=\"3\" "
               "DepthLayerThickness=\"10,20\" SignificantWaveHeight=\"2\" MeanWavePeriod=\"8\" "
               "MainWaveDirectionRad=\"0.3\"") +
            Probe("P", "3,-2,4"),
        kSteps);
    for (const char* port : {"WaveStatistics", "Elevation", "FluidVelocity"}) {
        SCOPED_TRACE(port);
        const int width = std::string(port) == "FluidVelocity" ? 3
                          : std::string(port) == "Elevation"   ? 1
                                                               : 4;
        const auto a = Values(changed, "P", port, width), b = Values(reference, "P", port, width);
        for (int i = 0; i < width; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-6 * (1.0 + std::abs(b[i])));
    }
    // Every frequency followed the period: the band is the old one times 6 / 8.
    const auto before = Values(changed, "P", "WaveStatistics", 4, 0);
    const auto after = Values(changed, "P", "WaveStatistics", 4);
    EXPECT_NEAR(after[1], before[1] * 0.75, 1e-6);
    EXPECT_NEAR(after[2], before[2] * 0.75, 1e-6);
}

// Inputs that differ do nothing before the start time; a NaN current (0 divided by 0)
// differs from itself and rebuilds the layered current at every step from then on.
TEST(DynamicSeaModel, StartTimeAndNaNCurrent) {
    ModelTest test("dynamic_nan");
    CapturedOutput out;
    const auto table =
        seatest::Run(test,
                     DynamicSea(kSpectrumSea + "StartTimeForUpdate=\"1\" "
                                               "CurrentVelocity=\"0.5,0.5,0\" "
                                               "CurrentDirectionRads=\"0,0,0\"") +
                         "<Lib LibName=\"base\" SimObject=\"Math/Divide\" Name=\"U\" "
                         "PortWidth=\"3\"/>" +
                         Probe("P", "0,0,5"),
                     kSteps,
                     "<Connection U.In1=\"0,0.5,0\" U.In2=\"0,1,1\" Sea.CurrentVelocity=\"U.Out\" "
                     "Sea.CurrentDirectionRads=\"0,0,0\" Sea.SignificantWaveHeight=\"3\" "
                     "Sea.MeanWavePeriod=\"6\" Sea.MainWaveDirectionRad=\"0.3\"/>");
    // Steps start at 1, 1.5 and 2: one wave rebuild, three current rebuilds.
    EXPECT_EQ(out.Count("New Spectrum parameters are set:"), 1);
    EXPECT_EQ(out.Count("Current velocities [m/s]:"), 3);
    EXPECT_EQ(out.Count("nan 0.5 0 \n"), 3);
    EXPECT_EQ(out.Text().find("Time [s]: 0.5"), std::string::npos);
    EXPECT_EQ(out.Text().find("Time [s]: 1\nDepth layers [m]:\n0 10 30 \nCurrent velocities"), 0u)
        << out.Text();
    // Until then the constructor's current: 0.5 m/s towards x between the first two levels.
    EXPECT_NEAR(Values(table, "P", "CurrentVelocity", 3, 2)[0], 0.5, 1e-12);
    EXPECT_TRUE(std::isnan(Values(table, "P", "CurrentVelocity", 3)[0]));
}

// In component mode the inputs replace the first NumberOfWaves components; the fillers
// beyond keep frequency 1 and amplitude 0.
TEST(DynamicSeaModel, ComponentInputsReplaceTheGivenComponentsOnly) {
    ModelTest test("dynamic_components");
    CapturedOutput out;
    const auto table = seatest::Run(
        test,
        DynamicSea("Spectrum=\"Component\" NumberOfWaves=\"2\" WaveFrequency=\"0.8,0.9\" "
                   "WaveAmplitude=\"0.5,0.2\" WaveDirection=\"0,0\" PhaseAngle=\"0,0\" "
                   "DepthLayerThickness=\"50\" PrintUpdatedParameters=\"true\"") +
            Step("W", "0.8,0.9", "0.5,0.6", 1.0, 2) + Probe("P", "3,-2,4"),
        kSteps,
        "<Connection Sea.CurrentVelocity=\"0,0\" Sea.CurrentDirectionRads=\"0,0\" "
        "Sea.WaveFrequencies=\"W.Out\" Sea.WaveAmplitudes=\"0.5,1\" Sea.WaveDirections=\"0,0\" "
        "Sea.PhaseAngles=\"0,0.4\"/>");
    // Sum a^2 / 2, the smallest and the largest frequency (a filler's), the count.
    const auto before = Values(table, "P", "WaveStatistics", 4, 0);
    const auto after = Values(table, "P", "WaveStatistics", 4);
    EXPECT_NEAR(before[0], (0.25 + 0.04) / 2, 1e-12);
    const std::vector<double> expected = {(0.25 + 1.0) / 2, 0.5, 1.0, 4.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(after[i], expected[i], 1e-12) << i;
    EXPECT_EQ(out.Count("WaveFrequency:\n0.5 0.6 \n"), 1) << out.Text();
    // The last row's elevation is the new pair's at t = 2.
    double eta = 0.0;
    const double w[] = {0.5, 0.6}, a[] = {0.5, 1.0}, phase[] = {0.0, 0.4};
    for (int i = 0; i < 2; ++i)
        eta -= a[i] * std::sin(w[i] * 2.0 - w[i] * w[i] / 9.81 * 3.0 - phase[i]);
    EXPECT_NEAR(Values(table, "P", "Elevation", 1)[0], eta, 1e-5);
}

// A current input change replaces a NetCDF current, which is in force until then.
TEST(DynamicSeaModel, CurrentChangeReplacesTheNetCDFCurrent) {
    ModelTest test("dynamic_netcdf");
    nctest::GridFile spec;
    spec.nx = 3;
    spec.ny = 4;
    spec.nz = 3;
    spec.resolutionCount = 1;
    spec.resolution = 25;
    nctest::Write(test.File("site.nc"), spec);
    CapturedOutput out;
    const auto table = seatest::Run(
        test,
        DynamicSea("Spectrum=\"Component\" WaveFrequency=\"0.8\" WaveAmplitude=\"0.5\" "
                   "WaveDirection=\"0\" PhaseAngle=\"0\" NetcdfFile=\"site.nc\" "
                   "DepthLayerThickness=\"10\" CurrentVelocity=\"0,0\" "
                   "CurrentDirectionRads=\"1.5707963267948966,1.5707963267948966\"") +
            Step("U", "0,0", "0.4,0.2", 1.0, 2) + Probe("P", "0,0,1"),
        kSteps,
        "<Connection Sea.CurrentVelocity=\"U.Out\" Sea.CurrentDirectionRads=\"1.5707963267948966,"
        "1.5707963267948966\" Sea.WaveFrequencies=\"0.8\" Sea.WaveAmplitudes=\"0.5\" "
        "Sea.WaveDirections=\"0\" Sea.PhaseAngles=\"0\"/>");
    EXPECT_NE(out.Text().find("NetcdfFile is not supported by DynamicDeepSeaGravityWaves. "
                              "Default DepthVaryingCurrentField will be generated. \n"),
              std::string::npos);
    // The gridded current at the centre, level 0 half way to level 1 (see the static test).
    const auto V = nctest::GridFile::Velocity;
    const double u = 0.5 * (V(0, 1, 0, 1, 1) + V(0, 1, 0, 2, 1)) * 0.5 +
                     0.5 * (V(0, 1, 1, 1, 1) + V(0, 1, 1, 2, 1)) * 0.5;
    EXPECT_NEAR(Values(table, "P", "CurrentVelocity", 3, 2)[0], u, 1e-6);
    // From the step on: the layered current towards y, 0.4 at the top, 0.2 at 10 m.
    const auto layered = Values(table, "P", "CurrentVelocity", 3);
    EXPECT_NEAR(layered[0], 0.0, 1e-12);
    EXPECT_NEAR(layered[1], 0.38, 1e-12);
}

struct RunError {
    const char* name;
    std::string connections, expected;
    const char* from; // the stepped input before and after its step at 1 s
    const char* to;
};

// Inputs that make no sea, and a Gerstner sea too steep to solve, end the run with the
// object's name.
TEST(DynamicSeaModel, BadWaveInputsEndTheRun) {
    const std::string spectrum = "<Connection Sea.CurrentVelocity=\"0,0,0\" "
                                 "Sea.CurrentDirectionRads=\"0,0,0\" "
                                 "Sea.MainWaveDirectionRad=\"0.3\" ";
    const RunError cases[] = {
        {"period", spectrum + "Sea.SignificantWaveHeight=\"2\" Sea.MeanWavePeriod=\"T.Out\"/>",
         "Simobject <Sea>: Input port <MeanWavePeriod> gives 0, which makes no sea: it must be "
         "greater than zero.",
         "6", "0"},
        {"height", spectrum + "Sea.SignificantWaveHeight=\"T.Out\" Sea.MeanWavePeriod=\"6\"/>",
         "Simobject <Sea>: Input port <SignificantWaveHeight> gives -2, which makes no sea: it "
         "must not be negative.",
         "2", "-2"},
        // Positive, but its frequencies near 1e301 rad/s have no finite wave number.
        {"tiny period", spectrum + "Sea.SignificantWaveHeight=\"2\" Sea.MeanWavePeriod=\"T.Out\"/>",
         "Simobject <Sea>: The wave inputs give wave component 1 the frequency ", "6", "1e-300"},
    };
    for (const RunError& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest test("dynamic_bad_input");
        std::string error;
        try {
            test.Run(testsupport::ModelXml(
                kSteps, DynamicSea(kSpectrumSea) + Step("T", c.from, c.to, 1.0), c.connections));
        } catch (const CExceptions& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // A component grows too steep for the Gerstner iteration.
    ModelTest steep("dynamic_steep");
    std::string error;
    try {
        steep.Run(testsupport::ModelXml(
            kSteps,
            DynamicSea("Spectrum=\"Component\" WaveFrequency=\"3.1321\" WaveAmplitude=\"0.5\" "
                       "WaveDirection=\"0\" PhaseAngle=\"0\" WaveTheory=\"Gerstner\" "
                       "DepthLayerThickness=\"50\"") +
                Step("A", "0.5", "1", 1.0),
            "<Connection Sea.CurrentVelocity=\"0,0\" Sea.CurrentDirectionRads=\"0,0\" "
            "Sea.WaveFrequencies=\"3.1321\" Sea.WaveAmplitudes=\"A.Out\" "
            "Sea.WaveDirections=\"0\" Sea.PhaseAngles=\"0\"/>"));
    } catch (const CExceptions& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("Simobject <Sea>: Iteration method for Gerstner waves failed. Waves are "
                         "too steep. "),
              std::string::npos)
        << error;
}

// The dynamic environment's own parameters: the cut-off is checked, the current lists come
// in pairs.
TEST(DynamicSeaModel, ParametersAndPorts) {
    struct Case {
        std::string params, expected;
    };
    const std::string comp = "Spectrum=\"Component\" WaveFrequency=\"0.8\" WaveAmplitude=\"0.5\" "
                             "WaveDirection=\"0\" PhaseAngle=\"0\" ";
    const Case cases[] = {
        {comp + "DepthLayerThickness=\"10\" WaveHarmonicCuttoffPercentage=\"1\"",
         "Simobject <Sea>, Parameter <WaveHarmonicCuttoffPercentage>: Must be at least 0 and "
         "below 1."},
        {comp + "DepthLayerThickness=\"10\" CurrentVelocity=\"1,1\"",
         "Simobject <Sea>, Parameter <CurrentDirectionRads>: requested but not found"},
    };
    ModelTest test("dynamic_params");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const std::string error = seatest::BuildError(test, DynamicSea(c.params));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

} // namespace

namespace {

// The example of a sea driven by step sources rebuilds its spectrum at 20 s and its current
// at 40 s, once each.
TEST(DynamicSeaModel, StepExampleRebuildsAtTheStepTimes) {
    ModelTest test("example_dynamic");
    CapturedOutput out;
    const std::string xml =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/dynamic_sea_steps.xml");
    ASSERT_EQ(test.Run(xml), StepResult::kEnded);
    const std::string text = out.Text();
    EXPECT_EQ(out.Count("New Spectrum parameters are set:"), 1) << text;
    EXPECT_NE(text.find("Time [s]: 20\nNew Spectrum parameters are set:\nHs [m]: 3\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(out.Count("Current velocities [m/s]:"), 1);
    EXPECT_NE(text.find("Time [s]: 40\nDepth layers [m]:\n0 20 100 \n"
                        "Current velocities [m/s]:\n0.5 0.3 0 \n"),
              std::string::npos)
        << text;
}

} // namespace
