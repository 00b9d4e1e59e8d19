// The centre weight in whole models over the basic environment's sea bed: a fall at
// terminal speed, neutral buoyancy, rest on the bed, and its errors.
#include "CExceptions.h"
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

// Must agree with the gravity used by the model, since the hand results are compared to within
// about 1e-6.
constexpr double kG = 9.81;

std::string Basic(const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"Environment/Basic\" Name=\"Sea\" "
           "BottomRoughness=\"0\" " +
           extra + "/>";
}

std::string Weight(const std::string& params) {
    return "<Lib LibName=\"vuderezOzu.dll\" SimObject=\"Trawl/CenterWeight\" Name=\"W\" " + params +
           "/>";
}

// Still water and zero line forces leave only weight, buoyancy, drag and bed contact acting on W.
// The names Sea and W must match those given by Basic and Weight.
const char* kConnections = "<Connection Sea.CurrentVel=\"0,0,0\" W.Force1=\"0,0,0\" "
                           "W.Force2=\"0,0,0\" W.Force3=\"0,0,0\"/>";

// Runs a weight from rest at `start` with one output row per second, so a run to 20 s gives 21
// rows. A run that does not end normally is reported but does not stop the test, and whatever
// results exist are still returned.
testsupport::ResultsTable RunWeight(const std::string& name, const std::string& objects, double end,
                                    const std::string& start) {
    ModelTest test(name);
    const std::string e = std::to_string(end);
    EXPECT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:1:" + e + "," + e +
                                    "\" STEPSIZE=\"0.005\" FILEOUTPUT=\"objects:states\"",
                                objects, kConnections,
                                "<InitialCondition W.Pos=\"" + start + "\" W.Vel=\"0,0,0\"/>")),
              StepResult::kEnded);
    return test.Results();
}

// m v' = G - c v^2 with c = 0.5 rho Cd 2r: v = vt tanh(t sqrt(G c) / m), vt = sqrt(G / c).
TEST(CenterWeightModel, FallsAtTheQuadraticDragSpeed) {
    // The radius follows from the volume of a solid sphere. With these numbers r = 0.313, G = 8521
    // N and c = 385, so the terminal speed is sqrt(8521 / 385) = 4.71 m/s. After 1 s the weight
    // already has tanh(1.81) = 95 % of it. The mass in the formula is the dry mass alone, with
    // nothing added for the water.
    const double mass = 1000, density = 7800;
    const double r = std::cbrt(3 * mass / (density * 4 * M_PI));
    const double G = mass / density * kG * (density - 1025);
    const double c = 0.5 * 1025 * 1.2 * 2 * r;
    // In 20 s the weight falls less than 100 m, so at this depth the bed never takes part.
    const auto table = RunWeight(
        "weight_fall", Basic("MeanDepth=\"100000\"") + Weight("Mass=\"1000\" Density=\"7800\""), 20,
        "0,0,10");
    const auto v = table.Column("W", "Vel_2");
    // An assertion, because the loop below pairs each speed with its output time by index.
    ASSERT_EQ(v.size(), 21u);
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(v[i], std::sqrt(G / c) * std::tanh(table.times[i] * std::sqrt(G * c) / mass),
                    1e-6 * (1 + std::fabs(v[i])))
            << table.times[i];
    EXPECT_GT(v.back(), 0.99 * std::sqrt(G / c));
}

TEST(CenterWeightModel, NeutralWeightStaysAtRest) {
    // A density equal to the water's 1025 makes the net weight zero, so the position may be
    // compared exactly, without a tolerance.
    const auto table = RunWeight(
        "weight_neutral", Basic("MeanDepth=\"100\"") + Weight("Mass=\"500\" Density=\"1025\""), 10,
        "3,4,20");
    // Character 4 of the column name is the axis digit, which selects the start coordinate 3, 4 or
    // 20.
    for (const char* e : {"Pos_0", "Pos_1", "Pos_2"})
        for (double value : table.Column("W", e))
            EXPECT_EQ(value, e[4] == '0' ? 3 : (e[4] == '1' ? 4 : 20));
}

// Lowered onto a flat bed (no 3-D view), it sinks in until the sphere contact's bearing
// force (pi/6) D^3 (e/D) g hardness carries its net weight.
TEST(CenterWeightModel, ComesToRestOnTheBed) {
    const double mass = 1000, density = 7800, depth = 50, hardness = 2000;
    const double D = 2 * std::cbrt(3 * mass / (density * 4 * M_PI));
    const double G = mass / density * kG * (density - 1025);
    // The sphere's volume (pi/6) D^3 is also mass / density, so this reduces to e = (7800 - 1025)
    // / 2000 * D = 3.39 D, or about 2.12 m. The centre comes to rest at 50 - 0.31 + 2.12 = 51.81
    // m, below the bed level. The hardness of 2000 is not set in the model text, so the test
    // relies on it being the default.
    const double e = G / (M_PI / 6 * D * D * D * kG * hardness) * D;
    const auto table = RunWeight("weight_bed",
                                 Basic("MeanDepth=\"50\" BottomDampingVert=\"100000\"") +
                                     Weight("Mass=\"1000\" Density=\"7800\""),
                                 60, "0,0,48");
    EXPECT_NEAR(table.Column("W", "Pos_2").back(), depth - D / 2 + e, 1e-4);
    EXPECT_NEAR(table.Column("W", "Vel_2").back(), 0, 1e-3);
}

// Only builds the model and never steps it, so the errors have to come up during the build. The
// fallback text contains none of the expected messages, so a build that succeeds fails the
// comparison and shows why.
std::string BuildError(const std::string& objects, const std::string& connections) {
    ModelTest test("weight_errors");
    try {
        test.Build(ModelXml("TOUTPUT=\"0,0:1:1,1\" STEPSIZE=\"0.1\" FILEOUTPUT=\"objects:states\"",
                            objects, connections,
                            "<InitialCondition W.Pos=\"0,0,1\" W.Vel=\"0,0,0\"/>"));
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(CenterWeightModel, Errors) {
    struct Case {
        std::string objects, message;
        // Cases use the common connections unless they give their own. The first one must, because
        // its environment is of another type and is given no CurrentVel input.
        std::string connections = kConnections;
    };
    const std::string positive = ": Must be a real number greater than zero.";
    const Case cases[] = {
        {"<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" Seadepth=\"50\"/>" +
             Weight("Mass=\"1000\" Density=\"7800\""),
         "Simobject <W>: The bottom object was not found. This should be set as IBottomDepth "
         "in the\t\tCKvSimMgr object. Either the environment object is not in the simulation, "
         "or it does not set this pointer.",
         "<Connection W.Force1=\"0,0,0\" W.Force2=\"0,0,0\" W.Force3=\"0,0,0\"/>"},
        {Basic("") + Weight("Mass=\"0\" Density=\"7800\""),
         "Simobject <W>, Parameter <Mass>" + positive},
        {Basic("") + Weight("Mass=\"-2\" Density=\"7800\""),
         "Simobject <W>, Parameter <Mass>" + positive},
        {Basic("") + Weight("Mass=\"10\" Density=\"0\""),
         "Simobject <W>, Parameter <Density>: must be greater than 0, got 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string error = BuildError(c.objects, c.connections);
        // Looks for the message inside the error, so text around it does not matter.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
