// Branched cable networks in whole models through the engine: a single cable's elastic
// catenary, and a cable resting on the sea bed of the basic environment.
#include "ModelTest.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

constexpr double kG = 9.81;

// The network object, its cable file written into the run's folder, and readers that
// evaluate every "Force" + k output in every evaluation (so the lengths apply).
std::string NetworkModel(ModelTest& test, const std::string& cableFile, int externals,
                         const std::string& connections) {
    testsupport::WriteFile(test.File("net.xml"), cableFile);
    std::string objects =
        "<Lib LibName=\"base\" SimObject=\"Environment/Basic\" Name=\"Sea\" MeanDepth=\"20\" "
        "BottomRoughness=\"0\"/>"
        "<Lib LibName=\"vuderezOzu.dll\" SimObject=\"Seine/Cable\" Name=\"Net\" File=\"net.xml\" "
        "AttractorName=\"NoSuchBin\"/>";
    std::string links = "<Connection Sea.CurrentVel=\"0,0,0\"/>" + connections;
    for (int k = 1; k <= externals; ++k) {
        const std::string r = "Read" + std::to_string(k);
        objects += "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"" + r +
                   "\" PortWidth=\"3\"/>";
        links += "<Connection " + r + ".In=\"Net.Force" + std::to_string(k) + "\"/>";
    }
    return ModelXml("TOUTPUT=\"0,0:10:60,60\" STEPSIZE=\"0.005\" FILEOUTPUT=\"objects:all\"",
                    objects, links);
}

// Horizontal tension of the elastic catenary of unstretched length L, weight w per
// unstretched metre and stiffness EA over the level span d; x and height of the point at
// unstretched arc length s from the lowest point.
struct Catenary {
    double w, EA, H;
    double X(double s) const { return H * s / EA + H / w * std::asinh(w * s / H); }
    double Y(double s) const {
        return w * s * s / (2 * EA) + H / w * (std::sqrt(1 + (w * s / H) * (w * s / H)) - 1);
    }
    static Catenary Solve(double w, double EA, double L, double d) {
        Catenary c{w, EA, 1.0};
        double lo = 1e-6, hi = 1e7;
        for (int i = 0; i < 200; ++i) {
            c.H = std::sqrt(lo * hi);
            (c.X(L / 2) > d / 2 ? hi : lo) = c.H;
        }
        return c;
    }
};

// A 20 m cable of 20 elements between two fixed points 16 m apart settles to the elastic
// catenary, and the two ends carry its submerged weight. The named attractor does not
// exist: one warning, and the network runs without it.
TEST(CableNetworkModel, SingleCableHangsInItsElasticCatenary) {
    ModelTest test("cable_catenary");
    const std::string file =
        "<BranchedCable><General NumNodes=\"2\" NumCables=\"1\" NumExternalConnections=\"2\" "
        "NumericalDamping=\"1\"/><CableElements><El1 NodeConnections=\"0,1\" NumElements=\"20\" "
        "D=\"0.02\" E=\"5e7\" Density=\"2000\" DampingRatio=\"0.2\"/></CableElements>"
        "</BranchedCable>";
    ASSERT_EQ(test.Run(NetworkModel(test, file, 2,
                                    "<Connection Net.Pos1=\"0,0,5\" Net.Vel1=\"0,0,0\" "
                                    "Net.Pos2=\"16,0,5\" Net.Vel2=\"0,0,0\" Net.Length1=\"20\"/>")),
              StepResult::kEnded);
    const auto table = test.Results();
    const size_t last = table.rows.size() - 1;
    const double A = M_PI / 4 * 0.02 * 0.02;
    const double w = A * kG * (2000 - 1025);
    const Catenary c = Catenary::Solve(w, A * 5e7, 20, 16);
    const double sag = c.Y(10);
    double weightCarried = 0;
    for (const char* port : {"Force1_2", "Force2_2"})
        weightCarried += table.rows[last][table.ColumnIndex("Net", port)];
    EXPECT_NEAR(weightCarried, w * 20, 0.005 * w * 20);
    for (int k = 0; k < 19; ++k) {
        SCOPED_TRACE(k);
        const double s = (k + 1) - 10.0; // unstretched arc length from the middle
        const double x =
            table.rows[last][table.ColumnIndex("Net", "NetSec0_" + std::to_string(3 * k))];
        const double z =
            table.rows[last][table.ColumnIndex("Net", "NetSec0_" + std::to_string(3 * k + 2))];
        EXPECT_NEAR(x, 8 + (s < 0 ? -c.X(-s) : c.X(s)), 0.01 * sag);
        EXPECT_NEAR(z, 5 + sag - c.Y(std::fabs(s)), 0.01 * sag);
    }
    const std::string log = test.Log();
    EXPECT_NE(log.find("Simobject <Net>, Parameter <AttractorName>: no attractor is published as "
                       "\"NoSuchBin\""),
              std::string::npos);
}

// A cable from a fixed point down to a free end lying on the flat bed at z = 20: the free
// node rests on its 0.5 m sphere contact, the interior nodes on the bed by their
// elements' cylinder contact, all without the 3-D view.
TEST(CableNetworkModel, CableRestsOnTheBed) {
    ModelTest test("cable_bed");
    const std::string file =
        "<BranchedCable><General NumNodes=\"2\" NumCables=\"1\" NumExternalConnections=\"1\" "
        "NumericalDamping=\"2\"/><CableElements><El1 NodeConnections=\"0,1\" NumElements=\"6\" "
        "D=\"0.02\" E=\"5e7\" Density=\"3000\" DampingRatio=\"0.2\"/></CableElements>"
        "</BranchedCable>";
    ModelTest::RunToEnd(*test.Build(NetworkModel(
        test, file, 1, "<Connection Net.Pos1=\"0,0,12\" Net.Vel1=\"0,0,0\" Net.Length1=\"30\"/>")));
    const auto table = test.Results();
    const size_t last = table.rows.size() - 1;
    auto at = [&](const std::string& e) { return table.rows[last][table.ColumnIndex("Net", e)]; };
    // The free end's sphere (0.5 m) rests on the bed with its centre a little under 0.25 m
    // above it; the element's own cylinder contact alone would let it sink to where the
    // interior nodes lie.
    EXPECT_GT(at("Pos_1_2"), 19.7);
    EXPECT_LT(at("Pos_1_2"), 19.85);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(at("Vel_1_" + std::to_string(i)), 0, 1e-3);
    int onBed = 0;
    for (int k = 0; k < 5; ++k) {
        const double z = at("NetSec0_" + std::to_string(3 * k + 2));
        EXPECT_LT(z, 20.3) << "interior node " << k << " sank through the bed";
        onBed += z > 19.95 ? 1 : 0;
        EXPECT_NEAR(at("NetSec0_" + std::to_string(15 + 3 * k + 2)), 0, 1e-3);
    }
    EXPECT_GE(onBed, 2);
}

} // namespace
