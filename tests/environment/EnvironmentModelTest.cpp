// The sea environments in whole models through the headless engine, read back from the
// results file through probe objects that query them at fixed points.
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

const std::string kProbeLib = std::string(KORVO_ENVPROBE_DIR) + "/envprobe";
constexpr double kG = 9.81;

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

std::string Probe(const std::string& name, const std::string& position,
                  const std::string& extra = "") {
    return "<Lib LibName=\"" + kProbeLib + "\" SimObject=\"EnvProbe\" Name=\"" + name +
           "\" Position=\"" + position + "\" " + extra + "/>";
}

// Runs the model for one second and gives its results.
ResultsTable RunModel(const std::string& name, const std::string& objects,
                      const std::string& connections = "") {
    ModelTest test(name);
    EXPECT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\" "
                                "FILEOUTPUT=\"objects:all\"",
                                objects, connections)),
              StepResult::kEnded);
    return test.Results();
}

// The values of object.port in the last row.
std::vector<double> Last(const ResultsTable& table, const std::string& object,
                         const std::string& port, int width) {
    std::vector<double> values;
    for (int i = 0; i < width; ++i) {
        const auto column = table.Column(object, port + "_" + std::to_string(i));
        values.push_back(column.empty() ? NAN : column.back());
    }
    return values;
}

double Last1(const ResultsTable& table, const std::string& object, const std::string& port) {
    return Last(table, object, port, 1)[0];
}

// The results file holds about seven significant digits.
void ExpectNear(const std::vector<double>& expected, const std::vector<double>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6 * std::max(1.0, std::fabs(expected[i])))
            << "element " << i;
}

const std::string kDefault = Lib("DefaultEnvironment", "Sea",
                                 "Seadepth=\"50\" Density=\"1025\" CurrentVelocity=\"0.5,-0.2,0\"");

TEST(DefaultEnvironmentModel, SoilAnswersAtAndBelowTheBedOnly) {
    const struct {
        const char* probe;
        const char* position;
        double density, bearing, friction;
    } cases[] = {
        {"OnBed", "3,-4,50", 2000, 90000, 1750},
        {"HalfMetreIn", "3,-4,50.5", 2000, 108000, 2100},
        {"MillimetreAbove", "3,-4,49.999", 0, 0, 0},
        {"FarAway", "1e6,-3e6,51", 2000, 126000, 2450},
    };
    std::string objects = kDefault;
    for (const auto& c : cases)
        objects += Probe(c.probe, c.position);
    const ResultsTable table = RunModel("soil", objects);
    ASSERT_FALSE(table.rows.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        EXPECT_DOUBLE_EQ(Last1(table, c.probe, "SoilDensity"), c.density);
        EXPECT_DOUBLE_EQ(Last1(table, c.probe, "SoilBearingPressure"), c.bearing);
        EXPECT_DOUBLE_EQ(Last1(table, c.probe, "SoilFrictionStress"), c.friction);
        EXPECT_EQ(Last1(table, c.probe, "SeaDepth"), 50.0);
    }
}

// Two probes each add a current field of (0.1, 0, 0); a third adds none and sees the sum
// too. The fluid-state record's current entry is the environment's own current alone.
TEST(DefaultEnvironmentModel, AddedCurrentFieldsSumIntoTheFluidVelocity) {
    const ResultsTable table =
        RunModel("added_currents", kDefault + Probe("A", "0,0,10", "AddedCurrent=\"0.1,0,0\"") +
                                       Probe("B", "0,0,10", "AddedCurrent=\"0.1,0,0\"") +
                                       Probe("C", "20,30,5"));
    ASSERT_FALSE(table.rows.empty());
    for (const char* probe : {"A", "B", "C"}) {
        SCOPED_TRACE(probe);
        ExpectNear({0.7, -0.2, 0}, Last(table, probe, "FluidVelocity", 3));
        ExpectNear({0.7, -0.2, 0}, Last(table, probe, "CurrentVelocity", 3));
        const auto state = Last(table, probe, "FluidState", 15);
        ExpectNear({0.7, -0.2, 0}, {state[4], state[5], state[6]});
        ExpectNear({0.5, -0.2, 0}, {state[10], state[11], state[12]});
    }
}

TEST(DefaultEnvironmentModel, WithoutAddedFieldsEveryVelocityIsTheCurrent) {
    const ResultsTable table = RunModel("no_fields", kDefault + Probe("P", "0,0,10"));
    ASSERT_FALSE(table.rows.empty());
    ExpectNear({0.5, -0.2, 0}, Last(table, "P", "FluidVelocity", 3));
    ExpectNear({0.5, -0.2, 0}, Last(table, "P", "CurrentVelocity", 3));
    const auto state = Last(table, "P", "FluidState", 15);
    ExpectNear({0.5, -0.2, 0}, {state[10], state[11], state[12]});
}

// Elevation, normal, fluid velocity, acceleration, current, pressure, density: returned and
// filled alike, every field written. Hydrostatic pressure rho g z in the water, none above.
TEST(DefaultEnvironmentModel, FluidStateRecordAndPressures) {
    const ResultsTable table =
        RunModel("fluid_state", kDefault + Probe("Deep", "3,4,10", "AddedCurrent=\"0,0.3,0.1\"") +
                                    Probe("Air", "3,4,-2"));
    ASSERT_FALSE(table.rows.empty());
    const double p10 = 1025 * kG * 10;
    const std::vector<double> deep = {0, 0, 0, -1, 0.5, 0.1, 0.1, 0, 0, 0, 0.5, -0.2, 0, p10, 1025};
    ExpectNear(deep, Last(table, "Deep", "FluidState", 15));
    ExpectNear(deep, Last(table, "Deep", "FilledFluidState", 15));
    EXPECT_NEAR(Last1(table, "Deep", "TotalPressure"), 100552.5, 0.1);
    EXPECT_EQ(Last1(table, "Deep", "DynamicPressure"), 0.0);
    EXPECT_EQ(Last1(table, "Deep", "Density"), 1025.0);
    EXPECT_EQ(Last1(table, "Deep", "Elevation"), 0.0);
    ExpectNear({0, 0, -1}, Last(table, "Deep", "SurfaceNormal", 3));
    ExpectNear({0, 0, 0}, Last(table, "Deep", "FluidAcceleration", 3));

    EXPECT_EQ(Last1(table, "Air", "TotalPressure"), 0.0);
    EXPECT_EQ(Last1(table, "Air", "DynamicPressure"), 0.0);
    EXPECT_EQ(Last(table, "Air", "FluidState", 15)[13], 0.0);
}

// A calm sea has no wave components: each list is replaced by the single value 0.
TEST(DefaultEnvironmentModel, CalmSeaWaveListsHoldOneZero) {
    const ResultsTable table = RunModel("wave_lists", kDefault + Probe("P", "0,0,1"));
    ASSERT_FALSE(table.rows.empty());
    ExpectNear(std::vector<double>(5, 1.0), Last(table, "P", "WaveListLengths", 5));
    ExpectNear(std::vector<double>(5, 0.0), Last(table, "P", "WaveListFirst", 5));
}

TEST(DefaultEnvironmentModel, SeaDepthIsRequired) {
    ModelTest test("no_depth");
    std::string message = "(no error)";
    try {
        test.Build(ModelXml("STEPSIZE=\"0.5\"", Lib("DefaultEnvironment", "Sea", "")));
    } catch (const CExceptions& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("Simobject <Sea>, Parameter <Seadepth>: requested but not found"),
              std::string::npos)
        << message;
}

// Without any view the basic environment's bed and current serve the run: the probe finds
// the bed at its depth, feels its contact force and reads the current fed to the port.
TEST(BasicEnvironmentModel, HeadlessRunsHaveBedContactAndCurrent) {
    const double D = 1.0, hardness = 300;
    const ResultsTable table =
        RunModel("basic_headless",
                 Lib("Environment/Basic", "Basic",
                     "MeanDepth=\"80\" BottomHardness=\"" + std::to_string(hardness) + "\"") +
                     Probe("OnBed", "0,0,80.5", "SphereDiameter=\"1\"") + Probe("Far", "40,-25,10"),
                 "<Connection Basic.CurrentVel=\"0.3,-0.1,0.05\"/>");
    ASSERT_FALSE(table.rows.empty());
    ExpectNear({1, 80}, Last(table, "OnBed", "BottomDepth", 2));
    // Sunk one diameter at rest: the whole sphere's bearing.
    ExpectNear({0, 0, -3.14159265358979323846 / 6 * D * kG * hardness},
               Last(table, "OnBed", "SphereForce", 3));
    ExpectNear({0.3, -0.1, 0.05}, Last(table, "Far", "BasicCurrent", 3));
    // The undulating bed away from the origin (roughness 5, structure scale 50).
    const double u = 40.0 / 50, v = -25.0 / 50;
    const double bed = 80 +
                       5 * (0.6 * std::sin(2 * (u + v)) + std::sin(u) + 0.3 * std::sin(4 * v)) +
                       0.05 * (std::sin(40.0) + std::sin(-25.0));
    EXPECT_NEAR(Last(table, "Far", "BottomDepth", 2)[1], bed, 1e-5);
    // The basic environment is not a sea environment.
    EXPECT_TRUE(std::isnan(Last1(table, "Far", "SeaDepth")));
}

} // namespace
