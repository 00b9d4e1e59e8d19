// The OBJ vessel's outputs without a view: the position turned by the initial orientation,
// the heading and the thrusters, worked out in single precision, and the one buffer that all
// thruster ports share.
#include "auxiliary/VesselOBJ.h"

#include "ModelTest.h"
#include "TestCreator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using basetest::TestCreator;
using basetest::TestPort;

namespace {

const double kPi = std::acos(-1.0);
// Set writes its values by position in this list, so the order here must match the order of its
// argument: pitch comes before roll.
const char* const kInputs[6] = {"Surge", "Sway", "Heave", "Pitch", "Roll", "Yaw"};

// Holds one vessel with its six inputs wired to ports the test can write. The constructor finishes
// construction first, then connects the inputs, then binds the computations; after that a test
// calls Set and reads outputs by port name through Read.
struct Vessel {
    explicit Vessel(std::map<std::string, std::string> parameters)
        : creator("Boat", std::move(parameters)), vessel("Boat", &creator) {
        creator.EndConstruction();
        for (const char* input : kInputs) {
            // Connect gets a raw pointer, so each port lives on the heap and keeps its address
            // while the vector grows. Set later changes these same objects, with no new connection
            // needed.
            ports.push_back(std::make_unique<TestPort>(std::vector<double>{0.0}));
            creator.Connect(input, ports.back().get());
        }
        creator.BindComputations(vessel);
    }
    // surge, sway, heave, pitch, roll, yaw
    void Set(const std::vector<double>& inputs) {
        for (size_t k = 0; k < 6; ++k)
            ports[k]->values[0] = inputs[k];
    }
    std::vector<double> Read(const std::string& port) { return creator.Read(vessel, port, 0); }

    // Declared before vessel because members are built in this order and vessel takes the
    // creator's address in its constructor. It is also destroyed after vessel.
    TestCreator creator;
    Visualization::VesselOBJ vessel;
    std::vector<std::unique_ptr<TestPort>> ports;
};

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    // ASSERT leaves only this helper on a size mismatch, which keeps the loop from indexing past
    // the shorter vector; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k)
        EXPECT_NEAR(actual[k], expected[k], 2e-5) << "element " << k;
}

TEST(VesselOBJ, PoseHeadingAndThrusters) {
    // sqrt(0.5) is both the cosine and the sine of 45 degrees, so as first and last quaternion
    // parts it gives a 90 degree turn about z. The text has six decimals, 0.707107, which the
    // tolerances allow for.
    const std::string quarter = std::to_string(std::sqrt(0.5));
    struct Case {
        const char* label;
        std::map<std::string, std::string> parameters;
        std::vector<double> inputs;
        std::vector<double> pos;
        double heading;
        std::vector<double> thruster;
    };
    // The expected thruster is its mounting point (-20, 0, 0) turned with the vessel and then
    // shifted by the position. In the quarter turn case it turns to (0, -20, 0), and adding the
    // position (0, 10, 0) gives (0, -10, 0). With a pitch of 0.3 it goes to about (-19.107, 0,
    // 5.910), so a positive pitch moves a point behind the origin towards positive z.
    const Case cases[] = {
        {"defaults", {}, {0, 0, 0, 0, 0, 0}, {0, 0, 0}, 0, {-20, 0, 0}},
        // The initial orientation turns the motion: surge 10 runs along y.
        {"initial quarter turn",
         {{"InitialOrientation", quarter + ",0,0," + quarter}},
         {10, 0, 0, 0, 0, 0},
         {0, 10, 0},
         kPi / 2,
         {0, -10, 0}},
        {"yaw", {}, {0, 0, 0, 0, 0, kPi / 2}, {0, 0, 0}, kPi / 2, {0, -20, 0}},
        {"initial position",
         {{"InitialPosition", "1,2,3"}},
         {4, 0, 0, 0, 0, 0},
         {5, 2, 3},
         0,
         {-15, 2, 3}},
        {"pitch",
         {},
         {0, 0, 0, 0.3, 0, 0},
         {0, 0, 0},
         0,
         {-20 * std::cos(0.3), 0, 20 * std::sin(0.3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A copy, because the cases are const and the thruster settings common to them all are
        // added here.
        auto parameters = c.parameters;
        parameters["NumberOfThrusters"] = "1";
        parameters["PositionThruster_1"] = "-20,0,0";
        Vessel v(parameters);
        v.Set(c.inputs);
        ExpectNear(v.Read("Pos"), c.pos);
        EXPECT_NEAR(v.Read("Heading")[0], c.heading, 2e-6);
        ExpectNear(v.Read("PosThruster_1"), c.thruster);
    }
}

// Each thruster port fills the one buffer: the address the first port gave holds the
// second thruster once that port is read.
TEST(VesselOBJ, ThrusterPortsShareOneBuffer) {
    Vessel v({{"NumberOfThrusters", "2"},
              {"PositionThruster_1", "-20,0,0"},
              {"PositionThruster_2", "5,1,2"}});
    // The output functions are called directly because Read returns a vector by value, which would
    // hide the address this test compares. The index tells the shared function which thruster to
    // work out.
    const auto first = v.creator.outputs.at("PosThruster_1");
    const auto second = v.creator.outputs.at("PosThruster_2");
    const double* a = (v.vessel.*first.indexedFn)(0, nullptr, first.index);
    // Must be checked before the second call, which overwrites the value. Exact comparison works
    // because nothing is turned and small whole numbers have no rounding error in single
    // precision.
    EXPECT_EQ(a[0], -20);
    const double* b = (v.vessel.*second.indexedFn)(0, nullptr, second.index);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], 5);
    EXPECT_EQ(a[2], 2);
}

// Through the engine: the outputs follow the inputs of every evaluation.
TEST(VesselOBJ, OutputsThroughTheEngine) {
    testsupport::ModelTest test("vessel_obj_outputs");
    ASSERT_EQ(test.Run(testsupport::ModelXml(
                  "TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\" FILEOUTPUT=\"object.Boat:ports\"",
                  "<Lib LibName=\"dezEvu.dll\" SimObject=\"Visualization/VesselOBJ\" "
                  "Name=\"Boat\" NumberOfThrusters=\"1\" PositionThruster_1=\"-20,0,0\" "
                  "InitialPosition=\"0,0,1\"/>",
                  "<Connection Boat.Surge=\"3\" Boat.Sway=\"0\" Boat.Heave=\"0\" "
                  "Boat.Pitch=\"0\" Boat.Roll=\"0\" Boat.Yaw=\"1.5707963267948966\"/>")),
              3)
        << test.Log();
    const auto results = test.Results();
    // The component suffix counts from 0, so Pos_1 is y and Pos_2 is z. The yaw of 90 degrees
    // turns the surge of 3 onto y, while z keeps the 1 of the initial position.
    EXPECT_NEAR(results.Column("Boat", "Pos_1").back(), 3, 1e-5);
    EXPECT_NEAR(results.Column("Boat", "Pos_2").back(), 1, 1e-5);
    EXPECT_NEAR(results.Column("Boat", "Heading_0").back(), kPi / 2, 1e-5);
    // The first 1 is the thruster's number, the second the y component. The mounting point turns
    // to y = -20 and the position adds 3, giving -17.
    EXPECT_NEAR(results.Column("Boat", "PosThruster_1_1").back(), 3 - 20, 1e-4);
}

} // namespace
