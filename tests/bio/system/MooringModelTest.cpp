// Buoys, ropes and coupling plates in whole models: the statics and the fall against closed
// forms, and the mooring example.
#include "ModelTest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const double kRho = 1025.0, kG = 9.81;

std::string Lib(const std::string& key, const std::string& name, const std::string& params) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + params +
           "/>";
}

const char* const kSea =
    "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" Seadepth=\"100\"/>";

std::string Integration(double end, const std::string& output) {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:" + e + ":" + e + "," + e +
           "\" STEPSIZE=\"0.01\" INTEGRATORMETHOD=\"2\" FILEOUTPUT=\"" + output + "\"";
}

double Last(const testsupport::ResultsTable& t, const std::string& object,
            const std::string& element) {
    return t.Column(object, element).back();
}

// A free buoy of radius 0.5 m on a line hanging straight down, released 0.5 m above its
// waterline; with a steady downward pull its waterline sinks until k_b d carries it.
TEST(MooringModel, BuoySettlesWhereItsBuoyancyCarriesTheLine) {
    const double kb = kRho * kG * M_PI * 0.25;
    for (double pull : {0.0, 1500.0}) {
        SCOPED_TRACE(pull);
        ModelTest test("mooring_buoy");
        const std::string buoy =
            Lib("System/SimpleBuoy", "B",
                "Radius=\"0.5\" HeightTotal=\"2\" HeightCone=\"0.5\" ConnectLength=\"3\" "
                "OffsetCOG=\"0.2\" SolveODE=\"1\" Mass=\"100\" InitialPosition=\"0,0,-0.3\"");
        ASSERT_EQ(StepResult::kEnded,
                  test.Run(ModelXml(Integration(60, "object.B:states"), std::string(kSea) + buoy,
                                    "<Connection B.ConnectPos=\"0,0,30\" B.ConnectForce=\"0,0," +
                                        std::to_string(pull) + "\"/>")));
        const auto table = test.Results();
        // The waterline point lies OffsetCOG above the body origin on the vertical line.
        EXPECT_NEAR(0.2 + pull / kb, Last(table, "B", "Pos_2"), 2e-3);
        EXPECT_NEAR(0.0, Last(table, "B", "Vel_2"), 1e-3);
    }
}

// A buoy at a fixed height on a slack line in a current of 0.5 m/s feels the horizontal
// drag K_h u |u|, K_h = f rho/2 CdH R 2 h with the factor f = 0.7 unless the model file gives
// it as "ThreeDEffect".
TEST(MooringModel, BuoyDragFactorFromTheModelFile) {
    const double kh = 0.5 * kRho * 1.2 * 0.5 * 2 * 0.5; // K_h / f
    struct Case {
        const char* extra;
        double factor;
    };
    for (const Case& c : {Case{"", 0.7}, Case{"ThreeDEffect=\"0.35\"", 0.35}}) {
        SCOPED_TRACE(c.factor);
        ModelTest test("buoy_drag");
        ASSERT_EQ(StepResult::kEnded,
                  test.Run(ModelXml(
                      Integration(70, "object.B:ports"),
                      "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" "
                      "Seadepth=\"100\" CurrentVelocity=\"0.5,0,0\"/>" +
                          Lib("System/SimpleBuoy", "B",
                              std::string("Radius=\"0.5\" HeightTotal=\"2\" HeightCone=\"0.5\" "
                                          "ConnectLength=\"3\" ") +
                                  c.extra),
                      "<Connection B.ConnectPos=\"0,0,2.5\"/>")));
        EXPECT_NEAR(c.factor * kh * 0.25, Last(test.Results(), "B", "ConnectForce_0"), 1e-9);
    }
}

// Released from rest, the plate falls as a mass with linear damping and added mass:
// v = (m g / c)(1 - exp(-c t / (m + m_a))).
TEST(MooringModel, PlateFallsWithTheSpeedOfLinearDamping) {
    ModelTest test("mooring_plate");
    const double m = 10, ma = 5, c = 2;
    ASSERT_EQ(StepResult::kEnded,
              test.Run(ModelXml(Integration(5, "object.P:states"),
                                Lib("System/CouplingPlate", "P",
                                    "Mass=\"10\" AddedMass=\"5\" LinearDamping=\"2\""),
                                "<Connection P.Force=\"0,0,0\"/>",
                                "<InitialCondition P.Pos=\"0,0,0\" P.Vel=\"0,0,0\"/>")));
    const auto table = test.Results();
    const double t = table.times.back();
    EXPECT_NEAR(m * kG / c * (1 - std::exp(-c * t / (m + ma))), Last(table, "P", "Vel_2"), 1e-5);
}

// A plate hung from a fixed point by a rope settles where the stretch carries its weight.
TEST(MooringModel, PlateOnARopeSettlesAtTheStretchOfItsWeight) {
    ModelTest test("mooring_rope");
    const double L = 10, k = M_PI / 4 * 0.02 * 0.02 * 1e9 / L, m = 100;
    const std::string objects =
        Lib("System/SimpleRope", "R", "diameter=\"0.02\" RopeLength=\"10\" E-modulus=\"1e9\"") +
        Lib("System/CouplingPlate", "P", "Mass=\"100\"");
    const std::string connections =
        "<Connection R.PositionA=\"0,0,0\" R.VelocityA=\"0,0,0\" R.PositionB=\"P.Pos\" "
        "R.VelocityB=\"P.Vel\" P.Force=\"R.ForceB\"/>";
    ASSERT_EQ(
        StepResult::kEnded,
        test.Run(ModelXml(Integration(6, "union(object.P:states,object.R:ports)"), objects,
                          connections, "<InitialCondition P.Pos=\"0,0,10\" P.Vel=\"0,0,0\"/>")));
    const auto table = test.Results();
    EXPECT_NEAR(L + m * kG / k, Last(table, "P", "Pos_2"), 1e-5);
    EXPECT_NEAR(-m * kG, Last(table, "R", "ForceB_2"), 1e-2);
    EXPECT_NEAR(m * kG, Last(table, "R", "ForceA_2"), 1e-2);
}

// The mooring example, cut to its first seconds.
TEST(MooringModel, ExampleMooringUnderTheCollar) {
    setenv("KORVO_SOLVER_WORKERS", "0", 1);
    std::string xml =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/bio/collar_mooring_line.xml");
    const std::string span = "TOUTPUT=\"0,0:0.1:60,60\"";
    ASSERT_NE(std::string::npos, xml.find(span));
    xml.replace(xml.find(span), span.size(), "TOUTPUT=\"0,0:0.1:3,3\"");
    ModelTest test("mooring_example");
    EXPECT_EQ(StepResult::kEnded, test.Run(xml));
    unsetenv("KORVO_SOLVER_WORKERS");
    const auto table = test.Results();
    const std::vector<double> z = table.Column("Plate", "Pos_2");
    for (double v : z)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(Last(table, "Buoy", "ConnectForce_2"), -1e5);
}

} // namespace
