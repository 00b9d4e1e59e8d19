// The deep-sea wave environment in whole models: set-up, physics against closed forms, the
// ramp, added and tank fields, wake shading and NetCDF grids, observed through the probe.
#include "NcFixtures.h"
#include "SeaModelTest.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

using seatest::EnvLib;
using seatest::Probe;
using seatest::Values;
using testsupport::ModelTest;
using testsupport::ResultsTable;

namespace {

const double kRhoG = 1025.0 * 9.81;
const double kPi = 3.14159265358979323846;

// One component a = 0.5, w = 0.8, direction 0.3, phase 0.2 over 10 + 20 m layers with a
// current of 0.4, 0.2 and 0 m/s towards x, y and x.
const std::string kSingle =
    "Spectrum=\"Component\" NumberOfWaves=\"1\" WaveFrequency=\"0.8\" WaveAmplitude=\"0.5\" "
    "WaveDirection=\"0.3\" PhaseAngle=\"0.2\" DepthLayerThickness=\"10,20\" "
    "CurrentVelocity=\"0.4,0.2,0\" CurrentDirectionRads=\"0,1.5707963267948966,0\" ";

std::string Sea(const std::string& extra) {
    return EnvLib("DeepSeaGravityWaves", "Sea", extra);
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                double tol) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tol * (1.0 + std::abs(expected[i]))) << "entry " << i;
}

// The closed forms of one Airy component at (x, y, z), time t.
struct Wave {
    double a = 0.5, w = 0.8, dir = 0.3, ph = 0.2;
    double k() const { return w * w / 9.81; }
    double Phase(double t, double x, double y) const {
        return w * t - k() * (x * std::cos(dir) + y * std::sin(dir)) - ph;
    }
    double Eta(double t, double x, double y) const { return -a * std::sin(Phase(t, x, y)); }
    std::vector<double> Velocity(double t, double x, double y, double z) const {
        const double b = a * w * std::exp(-k() * std::max(z, 0.0)), S = std::sin(Phase(t, x, y));
        return {b * std::cos(dir) * S, b * std::sin(dir) * S, -b * std::cos(Phase(t, x, y))};
    }
    std::vector<double> Acceleration(double t, double x, double y, double z) const {
        const double J = a * w * w * std::exp(-k() * z), C = std::cos(Phase(t, x, y));
        return {J * std::cos(dir) * C, J * std::sin(dir) * C, J * std::sin(Phase(t, x, y))};
    }
    double Dynamic(double t, double x, double y, double z) const {
        return kRhoG * a * std::exp(-k() * z) * std::sin(Phase(t, x, y));
    }
};

TEST(DeepSeaModel, SingleComponentMatchesLinearTheory) {
    ModelTest test("deep_single");
    const auto table =
        seatest::Run(test, Sea(kSingle) + Probe("Deep", "3,-2,4") + Probe("Surface", "3,-2,0.01") +
                               Probe("Mid", "0,0,5"));
    const Wave wave;
    const double t = 1.0;
    ExpectNear(Values(table, "Deep", "Elevation", 1), {wave.Eta(t, 3, -2)}, 1e-5);
    // Fluid velocity: waves plus the layered current at 4 m (mixed 0.6 / 0.4).
    std::vector<double> v = wave.Velocity(t, 3, -2, 4);
    v[0] += 0.6 * 0.4;
    v[1] += 0.4 * 0.2;
    ExpectNear(Values(table, "Deep", "FluidVelocity", 3), v, 1e-5);
    ExpectNear(Values(table, "Deep", "CurrentVelocity", 3), {0.24, 0.08, 0}, 1e-6);
    ExpectNear(Values(table, "Mid", "CurrentVelocity", 3), {0.2, 0.1, 0}, 1e-6);
    ExpectNear(Values(table, "Deep", "FluidAcceleration", 3), wave.Acceleration(t, 3, -2, 4), 1e-5);
    ExpectNear(Values(table, "Deep", "DynamicPressure", 1), {wave.Dynamic(t, 3, -2, 4)}, 1e-5);
    ExpectNear(Values(table, "Deep", "TotalPressure", 1), {kRhoG * 4 + wave.Dynamic(t, 3, -2, 4)},
               1e-5);
    ExpectNear(Values(table, "Surface", "TotalPressure", 1),
               {kRhoG * 0.01 + wave.Dynamic(t, 3, -2, 0.01)}, 1e-5);
    ExpectNear(Values(table, "Deep", "Density", 1), {1025}, 0);
    ExpectNear(Values(table, "Deep", "SeaDepth", 1), {30}, 0);
    // Each list holds the component and three fillers of frequency 1 and amplitude 0.
    ExpectNear(Values(table, "Deep", "WaveListLengths", 5), {4, 4, 4, 4, 4}, 0);
    ExpectNear(Values(table, "Deep", "WaveStatistics", 4), {0.125, 0.8, 1.0, 4}, 1e-9);
}

TEST(DeepSeaModel, InsideACrestTheWaveVelocityOfStillWaterWithoutCurrent) {
    // At t = 1 the phase is 0.8 - 0.2 = 0.6 at the origin: eta = -0.5 sin 0.6 = -0.282.
    ModelTest test("deep_crest");
    const auto table = seatest::Run(test, Sea(kSingle) + Probe("P", "0,0,-0.1"));
    const Wave wave;
    ExpectNear(Values(table, "P", "FluidVelocity", 3), wave.Velocity(1, 0, 0, 0), 1e-5);
    ExpectNear(Values(table, "P", "CurrentVelocity", 3), {0, 0, 0}, 0);
    ExpectNear(Values(table, "P", "Density", 1), {0}, 0);
}

TEST(DeepSeaModel, RampHalvesAtHalfTimeButNotTheNormal) {
    ModelTest full("ramp_full"), half("ramp_half");
    const std::string probes = Probe("P", "3,-2,4", "AddedCurrent=\"0.1,0,0\"");
    const auto a = seatest::Run(full, Sea(kSingle) + probes);
    const auto b = seatest::Run(half, Sea(kSingle + "RampTime=\"2\"") + probes);
    const auto scaled = [&](const char* port, int width) {
        std::vector<double> v = Values(a, "P", port, width);
        for (double& x : v)
            x *= 0.5;
        return v;
    };
    for (const auto& port :
         {std::make_pair("Elevation", 1), std::make_pair("FluidVelocity", 3),
          std::make_pair("FluidAcceleration", 3), std::make_pair("CurrentVelocity", 3),
          std::make_pair("DynamicPressure", 1)}) {
        SCOPED_TRACE(port.first);
        ExpectNear(Values(b, "P", port.first, port.second), scaled(port.first, port.second), 1e-6);
    }
    ExpectNear(Values(b, "P", "SurfaceNormal", 3), Values(a, "P", "SurfaceNormal", 3), 1e-7);
    ExpectNear(
        Values(b, "P", "TotalPressure", 1),
        {Values(a, "P", "TotalPressure", 1)[0] - 0.5 * Values(a, "P", "DynamicPressure", 1)[0]},
        1e-6);
    // The fluid state is never ramped.
    ExpectNear(Values(b, "P", "FluidState", 15), Values(a, "P", "FluidState", 15), 1e-7);
    ExpectNear(Values(b, "P", "FilledFluidState", 15), Values(a, "P", "FluidState", 15), 1e-7);
    // From the ramp time on nothing is scaled.
    ModelTest late("ramp_late");
    const auto c = seatest::Run(late, Sea(kSingle + "RampTime=\"1\"") + probes);
    ExpectNear(Values(c, "P", "FluidVelocity", 3), Values(a, "P", "FluidVelocity", 3), 1e-7);
}

TEST(DeepSeaModel, AddedFieldsEnterTheFluidVelocityOnly) {
    ModelTest plain("added_plain"), added("added_field");
    const auto a = seatest::Run(plain, Sea(kSingle) + Probe("P", "3,-2,4"));
    const auto b =
        seatest::Run(added, Sea(kSingle) + Probe("P", "3,-2,4", "AddedCurrent=\"0.3,-0.1,0.05\""));
    std::vector<double> v = Values(a, "P", "FluidVelocity", 3);
    v[0] += 0.3;
    v[1] -= 0.1;
    v[2] += 0.05;
    ExpectNear(Values(b, "P", "FluidVelocity", 3), v, 1e-6);
    ExpectNear(Values(b, "P", "CurrentVelocity", 3), Values(a, "P", "CurrentVelocity", 3), 1e-7);
    // The fluid state takes every field, wherever the point is.
    const auto state = Values(b, "P", "FluidState", 15);
    EXPECT_NEAR(state[4], v[0], 1e-5);
    EXPECT_NEAR(state[10], 0.24 + 0.3, 1e-6);
    EXPECT_EQ(state[14], 1025.0);
}

TEST(DeepSeaModel, ArtificialTankField) {
    ModelTest test("tank_field");
    const auto table =
        seatest::Run(test, Sea(kSingle + "UseArtificialTankVelcoityField=\"true\" TankRadius=\"2\" "
                                         "U_max_horizontal_artificialTankVelField=\"0.1\" "
                                         "U_vertical_artificialTankVelField=\"0.05\"") +
                               Probe("In", "1,0,5") + Probe("Out", "3,0,5"));
    ExpectNear(Values(table, "In", "CurrentVelocity", 3), {0, 0.05, 0.05}, 1e-9);
    ExpectNear(Values(table, "Out", "CurrentVelocity", 3), {0, 0, 0}, 0);
}

TEST(DeepSeaModel, WakeShading) {
    const std::string wake = "GetWakeEffect=\"true\" WakeObjectDiameter=\"4\" "
                             "WakeObjectDiameterFull=\"1\" WakeObjectDiameterStart=\"2\" "
                             "WakeObjectDepth=\"10\" WakeObjectDepthFull=\"2\" "
                             "WakeObjectDepthStart=\"3\" ";
    ModelTest none("wake_none"), one("wake_one");
    const auto a =
        seatest::Run(none, Sea(kSingle + wake + "NumberOfWakeObjects=\"0\"") + Probe("P", "0,0,5"),
                     "TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\"",
                     "<Connection Sea.WakeDirection=\"0\"/>"
                     "<Connection Sea.WakeRatio=\"0.5\"/>");
    ExpectNear(Values(a, "P", "CurrentVelocity", 3), {0.2, 0.1, 0}, 1e-6);
    // One object upstream (direction 0: the flow goes to +x) 20 m away at depth 4.
    const auto b =
        seatest::Run(one, Sea(kSingle + wake + "NumberOfWakeObjects=\"1\"") + Probe("P", "0,0,5"),
                     "TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\"",
                     "<Connection Sea.WakeDirection=\"0\"/>"
                     "<Connection Sea.WakeRatio=\"0.5\"/>"
                     "<Connection Sea.WakeObjectPos1=\"-20,0,4\"/>");
    ExpectNear(Values(b, "P", "CurrentVelocity", 3), {0.2 * 0.25, 0.1 * 0.25, 0}, 1e-6);
}

TEST(DeepSeaModel, SetUpChoices) {
    struct Case {
        const char* name;
        std::string params;
        std::vector<double> stats; // sum a^2/2, smallest and largest frequency, count
    };
    const std::string base = "DepthLayerThickness=\"50\" ";
    const std::string comp = "Spectrum=\"Component\" NumberOfWaves=\"5\" "
                             "WaveFrequency=\"0.5,0.6,0.7,0.8,0.9\" "
                             "WaveAmplitude=\"1,1,1,1,2\" WaveDirection=\"0,0,0,0,0\" "
                             "PhaseAngle=\"0,0,0,0,0\" ";
    ModelTest test("setup");
    const auto defaults = seatest::Run(
        test, Sea(base + "Spectrum=\"Spectrum\" RandomNumberSeed=\"5\"") + Probe("P", "0,0,1"));
    const auto stats = Values(defaults, "P", "WaveStatistics", 4);
    EXPECT_EQ(stats[3], 52.0);
    // Froude scale 4: Hs x 4 (energy x 16), T1 x 2 (every frequency halved).
    ModelTest scaled("setup_scaled");
    const auto s4 = seatest::Run(
        scaled, Sea(base + "Spectrum=\"Spectrum\" RandomNumberSeed=\"5\" FroudeScaleFactor=\"4\"") +
                    Probe("P", "0,0,1"));
    ExpectNear(Values(s4, "P", "WaveStatistics", 4),
               {16 * stats[0], stats[1] / 2, stats[2] / 2, 52}, 1e-6);
    // A lower limit below 0.5 is taken as 0.5.
    ModelTest low("setup_low");
    const auto l = seatest::Run(low, Sea(base + "Spectrum=\"Spectrum\" RandomNumberSeed=\"5\" "
                                                "NonDimensionalOmegaLowerLimit=\"0.2\"") +
                                         Probe("P", "0,0,1"));
    ExpectNear(Values(l, "P", "WaveStatistics", 4), stats, 1e-9);

    ModelTest components("setup_components");
    const auto c = seatest::Run(components, Sea(base + comp) + Probe("P", "0,0,1"));
    ExpectNear(Values(c, "P", "WaveStatistics", 4), {4, 0.5, 1.0, 8}, 1e-9);
    ModelTest components4("setup_components4");
    const auto c4 = seatest::Run(components4, Sea(base + comp + "FroudeScaleFactor=\"4\"") +
                                                  Probe("P", "0,0,1"));
    // Frequencies halved (fillers stay 1), amplitudes x 4.
    ExpectNear(Values(c4, "P", "WaveStatistics", 4), {64, 0.25, 1.0, 8}, 1e-9);
    // No current without current parameters; a flat bed at the layers' depth.
    ExpectNear(Values(c, "P", "CurrentVelocity", 3), {0, 0, 0}, 0);
    ExpectNear(Values(c, "P", "SeaDepth", 1), {50}, 0);
    ExpectNear(Values(c, "P", "SoilDensity", 1), {0}, 0);
}

TEST(DeepSeaModel, ParameterErrors) {
    const std::string comp = "DepthLayerThickness=\"50\" Spectrum=\"Component\" "
                             "WaveFrequency=\"0.8\" WaveAmplitude=\"0.5\" WaveDirection=\"0\" "
                             "PhaseAngle=\"0\" ";
    const std::string spec = "DepthLayerThickness=\"50\" Spectrum=\"Spectrum\" ";
    struct Case {
        std::string params, expected;
    };
    const Case cases[] = {
        {"DepthLayerThickness=\"50\" Spectrum=\"Waves\"",
         "Simobject <Sea>, Parameter <Spectrum>: Illegal value: Waves. Must be 'Component' or "
         "'Spectrum'"},
        {comp + "WaveTheory=\"airy\"",
         "Simobject <Sea>, Parameter <WaveTheory>: Illegal value: airy. Must be 'Airy' or "
         "'Gerstner'"},
        {spec + "WaveSpecter=\"PM\"",
         "Simobject <Sea>, Parameter <WaveSpecter>: Illegal value: PM"},
        {"DepthLayerThickness=\"50\" Spectrum=\"Component\" WaveFrequency=\"3.1321\" "
         "WaveAmplitude=\"1\" WaveDirection=\"0\" PhaseAngle=\"0\" WaveTheory=\"Gerstner\"",
         "Simobject <Sea>: Iteration method for Gerstner waves failed. Waves are too steep. "},
        {comp + "FroudeScaleFactor=\"0\"",
         "Simobject <Sea>, Parameter <FroudeScaleFactor>: must be greater than 0, got 0"},
        {comp + "FroudeScaleFactor=\"inf\"",
         "Simobject <Sea>, Parameter <FroudeScaleFactor>: must be greater than 0, got INF"},
        {spec + "NonDimensionalOmegaUpperLimit=\"0.5\"",
         "Simobject <Sea>, Parameter <NonDimensionalOmegaUpperLimit>: Must be greater than "
         "NonDimensionalOmegaLowerLimit."},
        {spec + "NumberOfWaves4Multiplier=\"0\"",
         "Simobject <Sea>, Parameter <NumberOfWaves4Multiplier>: Must be at least 1."},
        // The spectrum's frequencies are multiples of 2 pi / T1.
        {spec + "MeanWavePeriod=\"0\"",
         "Simobject <Sea>, Parameter <MeanWavePeriod>: Must be a finite number greater than "
         "zero, got 0."},
        {spec + "MeanWavePeriod=\"-4\"",
         "Simobject <Sea>, Parameter <MeanWavePeriod>: Must be a finite number greater than "
         "zero, got -4."},
        // Positive and finite, but the waves they give overflow: the sea is named, not the
        // first object that asks it for the water's motion.
        {spec + "MeanWavePeriod=\"1e-300\"",
         "Simobject <Sea>, Parameter <MeanWavePeriod>: gives wave component 1 the frequency "},
        {"DepthLayerThickness=\"50\" Spectrum=\"Component\" WaveFrequency=\"1e200\" "
         "WaveAmplitude=\"0.5\" WaveDirection=\"0\" PhaseAngle=\"0\"",
         "Simobject <Sea>, Parameter <WaveFrequency>: gives wave component 1 the frequency 1E+200 "
         "rad/s and the amplitude 0.5 m, whose wave number, velocity or acceleration is beyond "
         "the range of a double."},
        {"DepthLayerThickness=\"50\" Spectrum=\"Component\" WaveFrequency=\"10\" "
         "WaveAmplitude=\"1e307\" WaveDirection=\"0\" PhaseAngle=\"0\"",
         "Simobject <Sea>, Parameter <WaveAmplitude>: gives wave component 1 the frequency 10 "
         "rad/s and the amplitude 1E+307 m"},
        {comp + "WaveHarmonicCutoffPercentage=\"1\"",
         "Simobject <Sea>, Parameter <WaveHarmonicCutoffPercentage>: Must be at least 0 and "
         "below 1."},
        {"DepthLayerThickness=\"50,0\" Spectrum=\"Spectrum\"",
         "Simobject <Sea>, Parameter <DepthLayerThickness>: must be greater than 0, got 0"},
        {comp + "CurrentVelocity=\"1,2\"",
         "Simobject <Sea>, Parameter <CurrentDirectionRads>: requested but not found"},
        {comp + "CurrentVelocity=\"1,2,3\" CurrentDirectionRads=\"0,0,0\"",
         "Simobject <Sea>, Parameter <CurrentVelocity>:"},
    };
    ModelTest test("errors");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const std::string error = seatest::BuildError(test, Sea(c.params));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(DeepSeaModel, NetCDFGridSeaBedAndCurrent) {
    ModelTest test("deep_netcdf");
    // 3 x 4 nodes 25 m apart, two layers (tops 0 and 2 m); depths 10 + iy nx + ix.
    nctest::GridFile spec;
    spec.nx = 3;
    spec.ny = 4;
    spec.nz = 3;
    spec.resolutionCount = 1;
    spec.resolution = 25;
    nctest::Write(test.File("site.nc"), spec);
    std::ostringstream console;
    std::streambuf* previous = std::cout.rdbuf(console.rdbuf());
    const auto table =
        seatest::Run(test, Sea(kSingle.substr(0, kSingle.find("DepthLayerThickness")) +
                               "NetcdfFile=\"site.nc\"") +
                               Probe("Centre", "0,0,1") + Probe("Corner", "-12.5,-37.5,0.5") +
                               Probe("Outside", "30,0,1") + Probe("Bed", "0,0,20"));
    std::cout.rdbuf(previous);
    const std::string text = console.str();
    size_t at = 0;
    for (const char* line : {"load site.nc\n", "finished\n", "grid\n", "time \n", "current \n"}) {
        const size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        at = found;
    }
    // The centre (x' 25, y' 37.5) lies between nodes (1, 1) and (1, 2): depths 14 and 17.
    ExpectNear(Values(table, "Centre", "SeaDepth", 1), {15.5}, 1e-9);
    ExpectNear(Values(table, "Outside", "SeaDepth", 1), {11034}, 0);
    // 4.5 m into the bed: strength 14000, bearing 252000, friction 4900.
    ExpectNear(Values(table, "Bed", "SoilBearingPressure", 1), {252000}, 1e-9);
    ExpectNear(Values(table, "Bed", "SoilFrictionStress", 1), {4900}, 1e-9);
    ExpectNear(Values(table, "Bed", "SoilDensity", 1), {2000}, 0);
    // The last time step's velocity at level 0 and 0.5 of the way to level 1, node (1, 1)
    // and the next in y: trilinear in the stored values.
    const auto V = nctest::GridFile::Velocity;
    const double u = 0.5 * (V(0, 1, 0, 1, 1) + V(0, 1, 0, 2, 1)) * 0.5 +
                     0.5 * (V(0, 1, 1, 1, 1) + V(0, 1, 1, 2, 1)) * 0.5;
    ExpectNear({Values(table, "Centre", "CurrentVelocity", 3)[0]}, {u}, 1e-6);
    (void)Values(table, "Corner", "SeaDepth", 1);
}

TEST(DeepSeaModel, NCFieldOverwritesTheCurrent) {
    ModelTest test("deep_ncfield");
    nctest::WriteTankGrid(test.File("tank.nc"), {0, 5, 10}, {-1, 0, 1}, {-1, 0, 1});
    const auto table = seatest::Run(
        test, EnvLib("NetCDFField", "Tank", "NetCDFFileName=\"tank.nc\"") +
                  Sea(kSingle + "UseNetCDFTankVelocityField=\"true\"") + Probe("P", "0.5,0.5,7"));
    ExpectNear(Values(table, "P", "CurrentVelocity", 3), {500, -500, 250}, 1e-6);
    // Without the object the own current stays.
    ModelTest alone("deep_ncfield_none");
    const auto b = seatest::Run(alone, Sea(kSingle + "UseNetCDFTankVelocityField=\"true\"") +
                                           Probe("P", "3,-2,4"));
    ExpectNear(Values(b, "P", "CurrentVelocity", 3), {0.24, 0.08, 0}, 1e-6);
}

// A site grid cut short: as a classic-format copy its missing values would read as zeros
// without an error, as a netCDF-4 file the read fails; the build ends naming the file.
TEST(DeepSeaModel, GridFilesCutShortAreRefused) {
    ModelTest test("deep_cut");
    nctest::GridFile spec;
    spec.nz = 3;
    spec.resolutionCount = 1;
    nctest::Write(test.File("site4.nc"), spec);
    ASSERT_EQ(
        std::system(
            ("nccopy -k classic " + test.File("site4.nc") + " " + test.File("site3.nc")).c_str()),
        0);
    const std::string waves = "Spectrum=\"Component\" WaveFrequency=\"0.8\" WaveAmplitude=\"0.5\" "
                              "WaveDirection=\"0\" PhaseAngle=\"0\" ";
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"site3.nc", "the file is cut short: it ends within the values of variable \""},
        {"site4.nc", "site4.nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string whole = testsupport::ReadFile(test.File(c.file));
        testsupport::WriteFile(test.File(std::string("cut_") + c.file),
                               whole.substr(0, whole.size() - 100));
        EXPECT_EQ(seatest::BuildError(test, Sea(waves + "NetcdfFile=\"" + c.file + "\"")), "");
        const std::string error =
            seatest::BuildError(test, Sea(waves + "NetcdfFile=\"cut_" + c.file + "\""));
        EXPECT_NE(error.find("Simobject <Sea>: "), std::string::npos) << error;
        EXPECT_NE(error.find("cut_" + std::string(c.file)), std::string::npos) << error;
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
}

TEST(DeepSeaModel, ReaderFailuresEndTheBuild) {
    ModelTest test("deep_reader_errors");
    nctest::GridFile noFill;
    noFill.withFill = false;
    nctest::Write(test.File("nofill.nc"), noFill);
    nctest::GridFile noW;
    noW.withW = false;
    nctest::Write(test.File("now.nc"), noW);
    const std::string waves = "Spectrum=\"Component\" WaveFrequency=\"0.8\" WaveAmplitude=\"0.5\" "
                              "WaveDirection=\"0\" PhaseAngle=\"0\" ";
    const std::string e1 = seatest::BuildError(test, Sea(waves + "NetcdfFile=\"nofill.nc\""));
    EXPECT_EQ(e1, "Simobject <Sea>: Attribute: _FillValue is missing from the file.");
    const std::string e2 = seatest::BuildError(test, Sea(waves + "NetcdfFile=\"now.nc\""));
    EXPECT_EQ(e2, "Simobject <Sea>: Error in NetCDF parser: variable <W> not found in file.");
}

} // namespace

namespace {

// The example of trawl doors towed through deep-sea waves and current runs to its end, the
// doors staying in the water.
TEST(DeepSeaModel, TrawlDoorExampleRuns) {
    ModelTest test("example_doors");
    const std::string xml =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/deep_sea_trawl_doors.xml");
    ASSERT_EQ(test.Run(xml), StepResult::kEnded);
    const ResultsTable table = test.Results();
    const auto depth = table.Column("PortDoor", "Pos_2");
    ASSERT_FALSE(depth.empty());
    for (double z : depth) {
        EXPECT_TRUE(std::isfinite(z));
        EXPECT_GT(z, 0.0);
    }
}

} // namespace

namespace {

// The amplitude of the part of f(t) at angular frequency w over the samples.
double Amplitude(const std::vector<double>& t, const std::vector<double>& f, double w) {
    double mean = 0.0;
    for (double v : f)
        mean += v / static_cast<double>(f.size());
    double c = 0.0, s = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        c += (f[i] - mean) * std::cos(w * t[i]);
        s += (f[i] - mean) * std::sin(w * t[i]);
    }
    return 2.0 * std::hypot(c, s) / static_cast<double>(t.size());
}

// The example of a base-library cable in deep-sea waves and current: once the current's bow
// has settled, the end forces swing at the two wave periods (8 s and 5 s) and hardly at
// frequencies between them. Over 40 s both periods fit whole, so the frequencies 2 pi m / 40
// are apart. The drag acts across the rope (the flow along it only drags through the small
// tangential term), so the swing of the force along the rope (x) at the shorter, weaker
// wave stays small beside the vertical one.
TEST(DeepSeaModel, CableExampleEndForcesSwingAtTheWavePeriods) {
    ModelTest test("example_cable");
    const std::string xml =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/deep_sea_cable.xml");
    ASSERT_EQ(test.Run(xml), StepResult::kEnded);
    const ResultsTable table = test.Results();
    struct Case {
        const char* element;
        double ratio5s, least5s; // the 5 s swing over the largest between [-], its least [N]
    };
    const Case cases[] = {{"ForceA_0", 1.5, 1.0}, {"ForceA_2", 5.0, 5.0}, {"ForceB_2", 5.0, 5.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const std::vector<double> all = table.Column("Rope", c.element);
        ASSERT_EQ(all.size(), table.times.size());
        std::vector<double> t, f;
        for (size_t i = 0; i < all.size(); ++i)
            if (table.times[i] >= 40.0 - 1e-9 && table.times[i] < 80.0 - 1e-9) {
                t.push_back(table.times[i]);
                f.push_back(all[i]);
            }
        auto at = [&](int m) { return Amplitude(t, f, 2.0 * kPi * m / 40.0); };
        double between = 0.0;
        for (int m : {4, 6, 7, 9})
            between = std::max(between, at(m));
        EXPECT_GT(at(5), 10.0 * between);      // 8 s
        EXPECT_GT(at(8), c.ratio5s * between); // 5 s
        EXPECT_GT(at(8), c.least5s);           // [N]
    }
}

} // namespace
