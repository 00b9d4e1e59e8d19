// The fishery library in whole models: model files read by the engine, the library loaded
// as a plug-in, results checked against closed forms and symmetries.
#include "CExceptions.h"
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ResultsTable;

namespace {

std::string Fishery(const std::string& key, const std::string& name, const std::string& extra,
                    const std::string& lib = "vuderezOzu.dll") {
    return "<Lib LibName=\"" + lib + "\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra +
           "/>";
}

std::string Integration(double end, double h, double every, const std::string& output) {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:" + std::to_string(every) + ":" + e + "," + e + "\" STEPSIZE=\"" +
           std::to_string(h) + "\" FILEOUTPUT=\"" + output + "\"";
}

std::vector<double> Row(const ResultsTable& table, size_t row, const std::string& object,
                        const std::string& element, int width) {
    std::vector<double> values;
    for (int i = 0; i < width; ++i)
        values.push_back(
            table.rows[row][table.ColumnIndex(object, element + "_" + std::to_string(i))]);
    return values;
}

// The error text the engine gives while building the model.
std::string BuildError(const std::string& name, const std::string& xml) {
    ModelTest test(name);
    try {
        auto sim = test.Build(xml);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(FisheryLibrary, LoadsUnderEitherSuffixAndMatchesKeysExactly) {
    for (const char* lib : {"vuderezOzu.dll", "vuderezOzu.so"}) {
        SCOPED_TRACE(lib);
        ModelTest test("fishery_load");
        EXPECT_EQ(test.Run(ModelXml(Integration(1, 0.1, 0.5, "objects:states"),
                                    Fishery("Trawl/Vessel", "Ship", "", lib),
                                    "<Connection Ship.Heading=\"0\" Ship.Vel=\"2\"/>",
                                    "<InitialCondition Ship.Pos=\"0,0\" Ship.Heading=\"0\"/>")),
                  StepResult::kEnded);
        EXPECT_NEAR(test.Results().Column("Ship", "Pos_0").back(), 2.0, 1e-9);
    }
    // A trailing blank never reaches the library through a model file: the reader's
    // expression evaluation drops it (the factory's own test covers it).
    for (const char* key : {"trawl/vessel", "Trawl/VESSEL", "Trawl/TrawlDoo", "Seine/cable"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(
            BuildError("fishery_key", ModelXml(Integration(1, 0.1, 0.5, "objects:states"),
                                               Fishery(key, "Ship", "")))
                .find("The simulation object of class \"" + std::string(key) + "\" was not found."),
            std::string::npos);
    }
}

// psi' = k (psi_w - psi) with the difference taken the short way: psi follows
// psi_w' + (psi0 - psi_w') e^{-kt} where psi_w' is the wanted heading moved next to psi0,
// and the track is the integral of V (cos psi, sin psi), here by Simpson's rule.
TEST(TrawlVesselModel, HeadingAndTrackFollowTheHeadingLaw) {
    struct Case {
        const char* name;
        double psi0, wanted, target; // target: the heading approached, never wrapped
    };
    const Case cases[] = {
        {"Turn", 0.2, 1.2, 1.2},
        {"AcrossPi", -M_PI + 0.1, M_PI - 0.1, -M_PI - 0.1},
        {"AcrossMinusPi", M_PI - 0.3, -M_PI + 0.2, M_PI + 0.2},
    };
    const double k = 0.05, V = 3.0, end = 60.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest test("vessel_heading");
        char inputs[128];
        std::snprintf(inputs, sizeof inputs, "<Connection Ship.Heading=\"%.17g\" Ship.Vel=\"3\"/>",
                      c.wanted);
        char psi0[64];
        std::snprintf(psi0, sizeof psi0, "%.17g", c.psi0);
        ASSERT_EQ(test.Run(ModelXml(Integration(end, 0.01, 5, "objects:states"),
                                    Fishery("Trawl/Vessel", "Ship", "ApSpeed=\"0.05\""), inputs,
                                    "<InitialCondition Ship.Pos=\"10,-5\" Ship.Heading=\"" +
                                        std::string(psi0) + "\"/>")),
                  StepResult::kEnded);
        const ResultsTable table = test.Results();
        ASSERT_EQ(table.rows.size(), 13u);
        auto psi = [&](double t) { return c.target + (c.psi0 - c.target) * std::exp(-k * t); };
        for (size_t r = 0; r < table.rows.size(); ++r) {
            const double t = table.times[r];
            SCOPED_TRACE(t);
            const int n = 2000;
            double x = 0, y = 0;
            for (int i = 0; i <= n; ++i) {
                const double s = t * i / n;
                const double w = (i == 0 || i == n) ? 1 : (i % 2 == 1 ? 4 : 2);
                x += w * std::cos(psi(s));
                y += w * std::sin(psi(s));
            }
            x *= V * t / n / 3;
            y *= V * t / n / 3;
            EXPECT_NEAR(Row(table, r, "Ship", "Heading", 1)[0], psi(t), 1e-6);
            const auto pos = Row(table, r, "Ship", "Pos", 2);
            // The results file keeps seven significant digits.
            EXPECT_NEAR(pos[0], 10 + x, 1e-6 * (1 + std::fabs(x)));
            EXPECT_NEAR(pos[1], -5 + y, 1e-6 * (1 + std::fabs(y)));
        }
    }
}

// Warp 1 is the port point, the last one the starboard point, the others evenly between;
// the defaults follow Length, Breadth and Draught. World points add the turned body point
// to (x, y, Draught).
TEST(TrawlVesselModel, WarpPointsForOneToFourWarps) {
    struct Case {
        int warps;
        const char* extra;
        std::vector<std::vector<double>> body;
    };
    // Length 50: breadth 10, draught 5, port point (-25, 5, -10).
    const Case cases[] = {
        {1, "", {{-25, -5, -10}}},
        {2, "", {{-25, 5, -10}, {-25, -5, -10}}},
        {3, "WarpPosPrt=\"-20,6,-3\"", {{-20, 6, -3}, {-20, 0, -3}, {-20, -6, -3}}},
        {4,
         "WarpPosStb=\"-30,-4,-1\"",
         {{-25, 5, -10}, {-80.0 / 3, 2, -7}, {-85.0 / 3, -1, -4}, {-30, -4, -1}}},
    };
    const double psi = 0.7, x0 = 100, y0 = -40, draught = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warps);
        ModelTest test("vessel_warps");
        ASSERT_EQ(
            test.Run(ModelXml(
                Integration(0.1, 0.1, 0.1, "objects:ports"),
                Fishery("Trawl/Vessel", "Ship",
                        "Length=\"50\" NumWarps=\"" + std::to_string(c.warps) + "\" " + c.extra),
                "<Connection Ship.Heading=\"0.7\" Ship.Vel=\"0\"/>",
                "<InitialCondition Ship.Pos=\"100,-40\" Ship.Heading=\"0.7\"/>")),
            StepResult::kEnded);
        const ResultsTable table = test.Results();
        for (int i = 0; i < c.warps; ++i) {
            SCOPED_TRACE(i + 1);
            const auto& p = c.body[static_cast<size_t>(i)];
            const auto world = Row(table, 0, "Ship", "WarpPos" + std::to_string(i + 1), 3);
            EXPECT_NEAR(world[0], x0 + std::cos(psi) * p[0] - std::sin(psi) * p[1], 1e-4);
            EXPECT_NEAR(world[1], y0 + std::sin(psi) * p[0] + std::cos(psi) * p[1], 1e-4);
            EXPECT_NEAR(world[2], draught + p[2], 1e-5);
        }
        const auto pos = Row(table, 0, "Ship", "Pos", 3);
        EXPECT_NEAR(pos[2], draught, 1e-9);
    }
    for (const char* warps : {"0", "5"}) {
        EXPECT_NE(BuildError("vessel_warps_bad",
                             ModelXml(Integration(1, 0.1, 0.5, "objects:states"),
                                      Fishery("Trawl/Vessel", "Ship",
                                              "NumWarps=\"" + std::string(warps) + "\"")))
                      .find("Simobject <Ship>, Parameter <NumWarps>: must be between 1 and 4, "
                            "got " +
                            std::string(warps)),
                  std::string::npos);
    }
}

const char* kDoorShape = "Mass=\"1500\" Area=\"6\" Curvature=\"0.4\" WarpPos=\"0.3,0.2,0\" "
                         "UBPos=\"-0.6,0.1,-0.9\" LBPos=\"-0.6,0.1,0.9\" COG=\"0,0.05,0.3\"";

// A starboard and a port door, given the same body points (the port door mirrors them),
// mirrored initial states and mirrored forces, in a current along x: over a long run y,
// the quaternion's x and z, the body y velocity and the x and z rotation rates change
// sign, the rest agrees.
TEST(TrawlDoorModel, PortAndStarboardDoorsMirrorEachOther) {
    const std::string objects =
        "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" Seadepth=\"300\" "
        "CurrentVelocity=\"-1.2,0,0.05\"/>" +
        Fishery("Trawl/TrawlDoorBase", "Stb", std::string(kDoorShape) + " IsPort=\"0\"") +
        Fishery("Trawl/TrawlDoorBase", "Prt", std::string(kDoorShape) + " IsPort=\"1\"");
    const std::string connections =
        "<Connection Stb.Force1=\"800,-300,-400\" Stb.Force2=\"-200,50,0\" "
        "Stb.Force3=\"-300,80,100\"/>"
        "<Connection Prt.Force1=\"800,300,-400\" Prt.Force2=\"-200,-50,0\" "
        "Prt.Force3=\"-300,-80,100\"/>";
    const std::string initial =
        "<InitialCondition Stb.Pos=\"0,-20,30\" Stb.Quater=\"0.98,0.1,0.1,0.1417745\" "
        "Stb.LocalVel=\"0.5,0.2,0\" Stb.Omega=\"0.01,0.02,-0.03\"/>"
        "<InitialCondition Prt.Pos=\"0,20,30\" Prt.Quater=\"0.98,-0.1,0.1,-0.1417745\" "
        "Prt.LocalVel=\"0.5,-0.2,0\" Prt.Omega=\"-0.01,0.02,0.03\"/>";
    ModelTest test("door_mirror");
    ASSERT_EQ(test.Run(ModelXml(Integration(200, 0.01, 10, "objects:states"), objects, connections,
                                initial)),
              StepResult::kEnded);
    const ResultsTable table = test.Results();
    ASSERT_EQ(table.rows.size(), 21u);
    struct Element {
        const char* state;
        int width;
        std::vector<double> sign;
    };
    const Element elements[] = {
        {"Pos", 3, {1, -1, 1}},
        {"Quater", 4, {1, -1, 1, -1}},
        {"LocalVel", 3, {1, -1, 1}},
        {"Omega", 3, {-1, 1, -1}},
    };
    double travelled = 0;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        SCOPED_TRACE(table.times[r]);
        for (const Element& e : elements) {
            const auto s = Row(table, r, "Stb", e.state, e.width);
            const auto p = Row(table, r, "Prt", e.state, e.width);
            for (int i = 0; i < e.width; ++i)
                EXPECT_NEAR(p[i], e.sign[i] * s[i], 1e-6 * (1 + std::fabs(s[i])))
                    << e.state << "_" << i;
        }
        travelled = std::fabs(Row(table, r, "Stb", "Pos", 3)[0]);
    }
    // The run must have gone somewhere for the comparison to mean anything.
    EXPECT_GT(travelled, 20.0);
}

// Without the sea environment the door takes the basic environment's current: a door
// in either environment with the same current moves alike, and the current matters.
TEST(TrawlDoorModel, TakesTheCurrentOfEitherEnvironment) {
    const std::string door =
        Fishery("Trawl/TrawlDoorBase", "Door", std::string(kDoorShape) + " IsPort=\"0\"");
    const std::string forces =
        "<Connection Door.Force1=\"0,0,0\" Door.Force2=\"0,0,0\" Door.Force3=\"0,0,0\"/>";
    const std::string initial = "<InitialCondition Door.Pos=\"0,0,20\"/>";
    struct Case {
        const char* name;
        std::string environment, connections;
    };
    const Case cases[] = {
        {"Sea",
         "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Env\" Seadepth=\"300\" "
         "CurrentVelocity=\"0.8,-0.4,0\"/>",
         ""},
        {"Basic", "<Lib LibName=\"base\" SimObject=\"Environment/Basic\" Name=\"Env\"/>",
         "<Connection Env.CurrentVel=\"0.8,-0.4,0\"/>"},
        {"Still",
         "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Env\" Seadepth=\"300\"/>",
         ""},
    };
    std::vector<std::vector<double>> finals;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest test("door_current");
        ASSERT_EQ(test.Run(ModelXml(Integration(10, 0.01, 10, "objects:states"),
                                    c.environment + door, forces + c.connections, initial)),
                  StepResult::kEnded);
        finals.push_back(Row(test.Results(), 1, "Door", "Pos", 3));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(finals[1][i], finals[0][i], 1e-9 * (1 + std::fabs(finals[0][i]))) << i;
    EXPECT_GT(std::hypot(finals[0][0] - finals[2][0], finals[0][1] - finals[2][1]), 0.5);

    EXPECT_NE(BuildError("door_no_current", ModelXml(Integration(1, 0.1, 0.5, "objects:states"),
                                                     door, forces, initial))
                  .find("Simobject <Door>: The current velocity object was not found."),
              std::string::npos);
}

} // namespace

namespace {

// A door lying flat on the flat bed of the default environment (turned a quarter about
// its chord, so its plate is horizontal and all four corners sink alike) settles where
// the bed reaction 5e4 S, S = 4 (h c / 4), carries its net weight in water.
TEST(BottomContactDoorModel, FlatDoorRestsOnItsBedReaction) {
    const double mass = 1500, density = 7900, area = 6, ar = 1.4, depth = 50;
    const double c = std::sqrt(area / ar);
    const double net = mass * 9.81 * (1 - 1025 / density);
    const double h = net / (5e4 * c);
    const std::string objects =
        "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" Seadepth=\"50\"/>" +
        Fishery("Trawl/TrawlDoor", "Door",
                "Mass=\"1500\" Area=\"6\" Curvature=\"0.4\" IsPort=\"0\" WarpPos=\"0.3,0.2,0\" "
                "UBPos=\"-0.6,0.1,-0.9\" LBPos=\"-0.6,0.1,0.9\" COG=\"0,0,0\"");
    const double s = std::sqrt(0.5);
    char initial[256];
    std::snprintf(initial, sizeof initial,
                  "<InitialCondition Door.Pos=\"0,0,49.9\" Door.Quater=\"%.17g,%.17g,0,0\"/>", s,
                  s);
    ModelTest test("door_on_bed");
    ASSERT_EQ(test.Run(ModelXml(
                  Integration(30, 0.005, 10, "objects:all"), objects,
                  "<Connection Door.Force1=\"0,0,0\" Door.Force2=\"0,0,0\" Door.Force3=\"0,0,0\"/>",
                  initial)),
              StepResult::kEnded);
    const ResultsTable table = test.Results();
    const size_t last = table.rows.size() - 1;
    const auto pos = Row(table, last, "Door", "Pos", 3);
    EXPECT_NEAR(pos[2], depth + h, 1e-5);
    EXPECT_NEAR(pos[0], 0, 1e-4);
    EXPECT_NEAR(pos[1], 0, 1e-4);
    EXPECT_NEAR(Row(table, last, "Door", "Roll", 1)[0], M_PI / 2, 1e-4);
    EXPECT_NEAR(Row(table, last, "Door", "Pitch", 1)[0], 0, 1e-4);
}

} // namespace
