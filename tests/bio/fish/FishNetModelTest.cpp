// The flexible net cage as whole models at a fixed Euler step: it hangs in equilibrium from
// its top connections and deflects in a current.
#include "FishTestSupport.h"
#include "ModelTest.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const double kTwineWeight = (1125.0 - 1025.0) * 9.81 * 0.0025; // [N] per m^2 of twine area

std::string Number(double v) {
    std::ostringstream s;
    s.precision(12);
    s << v;
    return s.str();
}

// The population parameters of an empty cage (no fish) on the behaviour cage's files.
std::map<std::string, std::string> Net(const fishtest::CageGeometry& cage) {
    auto p = fishtest::PopulationParameters(0, cage);
    p["RigidCage"] = "0";
    p["TopConnectionLength"] = "1";
    return p;
}

double Column(const testsupport::ResultsTable& table, size_t row, const std::string& element) {
    return table.rows[row][table.ColumnIndex("Net", element)];
}

TEST(NetModel, HangsInEquilibriumFromItsTopConnections) {
    const auto cage = fishtest::BehaviourCage();
    const int C = cage.columns, N = cage.NodeCount();
    // Twine area: the mesh, the strip up to the top points and the solidity squared round
    // the apex.
    const double Sn = 0.25, chord = cage.Chord();
    const double twine = Sn * cage.MeshArea() + C * chord * 0.5 * 1.0 * Sn +
                         C * Sn * Sn * cage.LastTriangleArea() / 3.0;
    struct Case {
        const char* name;
        std::map<std::string, std::string> bottom;
        double bottomWeight; // [N] besides the twine and the apex's 981 N
    };
    const Case cases[] = {
        {"weighted nodes", {{"BottomRingForce", "200"}}, 200.0 * C},
        {"rigid ring", {{"BottomRingSubmergedWeight", "300"}}, 300.0 * 9.81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest test(std::string("net_equilibrium_") +
                       (c.bottomWeight > 3000 ? "nodes" : "ring"));
        fishtest::WriteStandardFiles(cage);
        auto p = Net(cage);
        p["ExternalTopConnection"] = "1";
        for (const auto& [key, value] : c.bottom)
            p[key] = value;
        std::string connections = fishtest::WinchConnections("Net") + "<Connection";
        for (int k = 0; k < C; ++k) {
            const double a = 2 * M_PI * k / C;
            connections += " Net.TopInPos" + std::to_string(k + 1) + "=\"" +
                           Number(cage.radius * std::cos(a)) + "," +
                           Number(cage.radius * std::sin(a)) + ",-1\" Net.TopInVel" +
                           std::to_string(k + 1) + "=\"0,0,0\"";
        }
        connections += "/>";
        std::string selection = "object.Net:state.NetPosition";
        for (int k = 1; k <= C; ++k)
            selection += ",object.Net:port.TopOutForceNet" + std::to_string(k);
        ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:5:20,20\" STEPSIZE=\"0.05\" "
                                    "INTEGRATORMETHOD=\"0\" FILEOUTPUT=\"union(" +
                                        selection + ")\"",
                                    fishtest::PopulationObject("Net", p), connections)),
                  StepResult::kEnded)
            << test.Log();
        const auto table = test.Results();
        const size_t last = table.times.size() - 1;
        double carried = 0;
        for (int k = 1; k <= C; ++k)
            carried += Column(table, last, "TopOutForceNet" + std::to_string(k) + "_2");
        const double expected = kTwineWeight * twine + 981.0 + c.bottomWeight;
        EXPECT_NEAR(carried, expected, 0.01 * expected);
        // Every bar near its rest length: ring bars the chord, wall bars the ring spacing.
        const auto node = [&](int i) {
            return std::array<double, 3>{
                Column(table, last, "NetPosition_" + std::to_string(3 * i)),
                Column(table, last, "NetPosition_" + std::to_string(3 * i + 1)),
                Column(table, last, "NetPosition_" + std::to_string(3 * i + 2))};
        };
        const auto distance = [&](int a, int b) {
            const auto p1 = node(a), p2 = node(b);
            return std::sqrt((p1[0] - p2[0]) * (p1[0] - p2[0]) + (p1[1] - p2[1]) * (p1[1] - p2[1]) +
                             (p1[2] - p2[2]) * (p1[2] - p2[2]));
        };
        for (int r = 0; r < cage.rings; ++r)
            for (int j = 0; j < C; ++j) {
                EXPECT_NEAR(distance(r * C + j, r * C + (j + 1) % C), chord, 0.01 * chord);
                if (r + 1 < cage.rings) {
                    EXPECT_NEAR(distance(r * C + j, (r + 1) * C + j), cage.RingDepth(1),
                                0.01 * cage.RingDepth(1));
                }
            }
        EXPECT_EQ(N, static_cast<int>(cage.NodeCount()));
    }
}

TEST(NetModel, DeflectsDownstreamInACurrent) {
    ModelTest test("net_current");
    const auto cage = fishtest::BehaviourCage();
    fishtest::WriteStandardFiles(cage);
    auto p = Net(cage);
    p["TopConnectionLength"] = "-1"; // fixed top points 1 m above the net
    p["BottomRingForce"] = "200";
    p["CalculateCageVolume"] = "1";
    const std::string sea = "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" "
                            "Seadepth=\"100\" CurrentVelocity=\"0.3,0,0\"/>";
    ASSERT_EQ(test.Run(ModelXml(
                  "TOUTPUT=\"0,0:10:100,100\" STEPSIZE=\"0.05\" INTEGRATORMETHOD=\"0\" "
                  "FILEOUTPUT=\"union(object.Net:states,object.Net:port.DragForceNet,"
                  "object.Net:port.CageVolume,object.Net:port.BotOutPos,"
                  "object.Net:port.NetOutPos,object.Net:port.RingOutPos)\"",
                  sea + fishtest::PopulationObject("Net", p), fishtest::WinchConnections("Net"))),
              StepResult::kEnded)
        << test.Log();
    const auto table = test.Results();
    const size_t last = table.times.size() - 1;
    for (const auto& row : table.rows)
        for (double v : row)
            ASSERT_TRUE(std::isfinite(v));
    // Drag along the current, settled.
    const double drag = Column(table, last, "DragForceNet_0");
    const double total = Column(table, last, "DragForceNet_2");
    EXPECT_GT(drag, 0.9 * total);
    EXPECT_GT(drag, 10.0);
    EXPECT_NEAR(Column(table, last - 1, "DragForceNet_0"), drag, 0.03 * drag);
    // The bottom of the wall moved downstream; the net has come to rest.
    const int C = cage.columns, N = cage.NodeCount();
    double shift = 0, fastest = 0;
    for (int j = 0; j < C; ++j)
        shift +=
            Column(table, last, "NetPosition_" + std::to_string(3 * ((cage.rings - 1) * C + j))) -
            cage.radius * std::cos(2 * M_PI * j / C);
    for (int i = 0; i < N; ++i) {
        double speed = 0;
        for (int k = 0; k < 3; ++k)
            speed += std::pow(Column(table, last, "NetVelocity_" + std::to_string(3 * i + k)), 2);
        fastest = std::max(fastest, std::sqrt(speed));
    }
    EXPECT_GT(shift / C, 0.2);
    EXPECT_LT(fastest, 0.02);

    // The deformed net encloses less; the output points follow its nodes (as they were at the
    // last evaluation, a step before the row's states: within 1 mm).
    EXPECT_EQ(Column(table, 0, "CageVolume_2"), 1.0);
    EXPECT_LT(Column(table, last, "CageVolume_2"), 0.99);
    const auto node = [&](int i, int k) {
        return Column(table, last, "NetPosition_" + std::to_string(3 * i + k));
    };
    const int ringOf5m = 1; // rings at 0, 8/3, 16/3 and 8 m: 5 m is 7/8 of the way to ring 2
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(Column(table, last, "BotOutPos_" + std::to_string(k)), node(N - 1, k), 1e-3);
        const double upper = node(ringOf5m * C, k), lower = node((ringOf5m + 1) * C, k);
        EXPECT_NEAR(Column(table, last, "NetOutPos_" + std::to_string(k)),
                    upper + 0.875 * (lower - upper), 1e-3);
        // A tenth of the way from the first bottom-ring node to its point on the ring.
        const double ring = Column(table, last, "BottomRingPQVW_" + std::to_string(k)) +
                            (k == 0 ? 1.1 * cage.radius : 0.0);
        const double bottom = node((cage.rings - 1) * C, k);
        EXPECT_NEAR(Column(table, last, "RingOutPos_" + std::to_string(k)),
                    0.1 * ring + 0.9 * bottom, 1e-3);
    }
}

TEST(NetModel, ExampleCageInACurrentRuns) {
    ModelTest test("net_example");
    const std::string folder = testsupport::SourceDir() + "/examples/bio/";
    std::string xml = testsupport::ReadFile(folder + "net_current.xml");
    for (size_t at = xml.find("../../examples/bio/"); at != std::string::npos;
         at = xml.find("../../examples/bio/"))
        xml.replace(at, 19, folder);
    xml.replace(xml.find("0,0:5:60,60"), 11, "0,0:0.5:2,2"); // two seconds of it
    ASSERT_EQ(test.Run(xml), StepResult::kEnded) << test.Log();
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 5u);
    EXPECT_GT(table.Column("Cage", "DragForceNet_0").back(), 100.0);
}

// The panels are marked and their files written by the render update, which the engine
// without a view never calls.
TEST(NetModel, WithoutAViewNoPanelFileIsWritten) {
    ModelTest test("net_inspection_headless");
    fishtest::WriteInspectionFiles();
    ASSERT_EQ(test.Run(fishtest::InspectionModel(0.05, "0", 10)), StepResult::kEnded) << test.Log();
    EXPECT_TRUE(fishtest::NumberedFiles(test.Dir(), "panels").empty());
}

} // namespace
