// The net cage's set-up on small generated cages: counts, edges, areas, volume, output
// points and the messages for bad or missing input files.
#include "fish/FishCage.h"

#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "FishTestSupport.h"
#include "TestCreator.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using basetest::TestCreator;
using fishtest::CageGeometry;

namespace {

struct SetUpCage {
    explicit SetUpCage(std::map<std::string, std::string> parameters, double stepSize = 0.01)
        : creator("Pop", std::move(parameters)) {
        options.stepSize = stepSize;
        creator.publishedResources["CIntegratorOptions"] = &options;
        cage.SetUp(&creator);
    }
    CIntegratorOptions options;
    TestCreator creator;
    Fish::FishCage cage;
};

std::map<std::string, std::string> CageParameters(const CageGeometry& geometry,
                                                  std::map<std::string, std::string> extra = {}) {
    fishtest::WriteCageFiles("nodes.txt", "mesh.txt", geometry);
    extra.emplace("CageNodeFile", "nodes.txt");
    extra.emplace("CageMeshFile", "mesh.txt");
    extra.emplace("ModelBottom", geometry.apex ? "1" : "0");
    extra.emplace("CageDiameter", std::to_string(2 * geometry.radius));
    extra.emplace("RigidCage", "1");
    return extra;
}

std::string SetUpError(std::map<std::string, std::string> parameters, double stepSize = 0.01) {
    try {
        SetUpCage cage(std::move(parameters), stepSize);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "no error";
}

TEST(FishCage, SetUpCountsEdgesAreasAndVolume) {
    for (bool apex : {true, false}) {
        SCOPED_TRACE(apex ? "with apex" : "without apex");
        CageGeometry g;
        g.apex = apex;
        SetUpCage s(CageParameters(g, {{"CalculateCageVolume", "1"},
                                       {"InitialPosition", "10,-20,0.5"},
                                       {"NetSolidity", "0.3"}}));
        const Fish::FishCage& c = s.cage;
        const int C = g.columns, V = g.rings, N = g.NodeCount();
        EXPECT_EQ(c.NodeCount, N);
        EXPECT_EQ(c.NodesPerRing, C);
        EXPECT_EQ(c.RingCount, V);
        EXPECT_EQ(c.BottomRingIndex, V - 1);
        EXPECT_EQ(c.EdgeCount, C * V + C * (V - 1) + (apex ? C : 0));
        EXPECT_EQ(c.WallEdgeCount, C * (2 * (V - 1) + 1));
        EXPECT_EQ(c.WallNodeCount, C * V);
        // Sorted by higher, then lower node; each edge once; the wall's edges first.
        EXPECT_TRUE(std::is_sorted(c.Edges.begin(), c.Edges.end()));
        EXPECT_EQ(std::adjacent_find(c.Edges.begin(), c.Edges.end()), c.Edges.end());
        for (int e = 0; e < c.EdgeCount; ++e) {
            const uint32_t lo = c.Edges[e] & 0xFFFF, hi = c.Edges[e] >> 16;
            EXPECT_LT(lo, hi);
            EXPECT_EQ(e < c.WallEdgeCount, static_cast<int>(hi) < c.WallNodeCount);
        }
        EXPECT_NEAR(c.EdgeRestLength[0], g.Chord(), 1e-12);

        // Twine area: solidity x mesh area, the strip up to the top points and, with an
        // apex, the solidity squared over the last triangle at each last-ring node.
        const double Sn = 0.3, meshSize = g.Chord();
        double expected = Sn * g.MeshArea() + C * meshSize * 0.5 * meshSize * Sn;
        if (apex)
            expected += C * Sn * Sn * g.ConeTriangleArea() / 3.0;
        double sum = 0.0;
        for (double a : c.NodeArea)
            sum += a;
        EXPECT_NEAR(sum, expected, 1e-9 * expected);

        if (apex) { // the closed cage; an open bottom encloses nothing definite
            EXPECT_NEAR(c.InitialCageVolume, g.Volume(), 1e-9 * g.Volume());
        }
        EXPECT_EQ(c.CageVolumeRatio, 1.0);
        // The node states carry the positions shifted by InitialPosition.
        const auto& state = s.creator.states.at("NetPosition");
        ASSERT_EQ(state.count, 3 * N);
        EXPECT_NEAR(state.initial[3 * (N - 1) + 2], 0.5 + (apex ? g.depth + g.cone : g.depth),
                    1e-12);
        EXPECT_NEAR(state.initial[0], 10 + g.radius, 1e-12);
        if (apex) {
            EXPECT_NEAR(c.BottomTipPosition[2], 0.5 + g.depth + g.cone, 1e-12);
        } else {
            EXPECT_EQ(c.BottomTipPosition[0], 10.0);
            EXPECT_EQ(c.BottomTipPosition[1], -20.0);
            EXPECT_NEAR(c.BottomTipPosition[2], 0.5 + g.depth, 1e-12);
        }
        // Normals point away from the axis through the wall.
        const auto& n = c.NodeNormals[static_cast<size_t>(C + 2)];
        const auto& p = c.NodePositions[static_cast<size_t>(C + 2)];
        EXPECT_NEAR(n.norm(), 1.0, 1e-12);
        EXPECT_GT(n.x() * (p.x() - 10) + n.y() * (p.y() + 20), 0.99 * g.radius);
    }
}

TEST(FishCage, TauDefaultsToTheStepAndIsRequiredWithout) {
    const CageGeometry g;
    SetUpCage fixed(CageParameters(g), 0.01);
    EXPECT_NEAR(fixed.cage.Tau, 1.0 / (0.02 * M_PI), 1e-12);
    EXPECT_NEAR(fixed.cage.Ring.Tau, fixed.cage.Tau, 0.0);
    EXPECT_EQ(SetUpError(CageParameters(g), 0.0),
              "Simobject <Pop>, Parameter <Tau>: requested but not found");
    SetUpCage given(CageParameters(g, {{"Tau", "3"}}), 0.0);
    EXPECT_EQ(given.cage.Tau, 3.0);
    EXPECT_EQ(given.cage.StepSize, 0.0);
}

TEST(FishCage, NetOutputPointsInterpolateTheNet) {
    const CageGeometry g; // rings at 0, 2, 4, 6 m
    const double R = g.radius, C = g.columns;
    struct Case {
        const char* netOut;
        double angle; // [rad] of the expected point (on the chord between two columns)
        double fraction;
        double depth;
    };
    const Case cases[] = {
        {"7.5,3", 7 * 2 * M_PI / C, 0.5, 3.0}, // across the last column to column 0
        {"2,1", 2 * 2 * M_PI / C, 0.0, 1.0},
        {"0.25,-4", 0.0, 0.25, 0.0},      // above the net: the nearest ring
        {"1,40", 2 * M_PI / C, 0.0, 6.0}, // below the bottom-ring row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netOut);
        SetUpCage s(CageParameters(g, {{"NetOutPos", c.netOut}}));
        const double a0 = c.angle, a1 = c.angle + 2 * M_PI / C;
        const double x = R * std::cos(a0) + c.fraction * (R * std::cos(a1) - R * std::cos(a0));
        const double y = R * std::sin(a0) + c.fraction * (R * std::sin(a1) - R * std::sin(a0));
        EXPECT_NEAR(s.cage.NetOutPosition[0], x, 1e-12);
        EXPECT_NEAR(s.cage.NetOutPosition[1], y, 1e-12);
        EXPECT_NEAR(s.cage.NetOutPosition[2], c.depth, 1e-12);
    }
    // Points by angle wrap into one turn; below the last ring they slide towards the apex.
    SetUpCage s(CageParameters(g, {{"NumNetOutPos", "2"},
                                   {"RadNetOut", std::to_string(-2 * M_PI / C) + ",0"},
                                   {"DepthNetOut", "5,7"}}));
    const double a = 7 * 2 * M_PI / C;
    EXPECT_NEAR(s.cage.NetOutPositions[0], R * std::cos(a), 1e-5); // angle given to 6 digits
    EXPECT_NEAR(s.cage.NetOutPositions[1], R * std::sin(a), 1e-5);
    EXPECT_NEAR(s.cage.NetOutPositions[2], 5.0, 1e-12);
    EXPECT_NEAR(s.cage.NetOutPositions[3], R * 0.5, 1e-12); // halfway down the cone
    EXPECT_NEAR(s.cage.NetOutPositions[5], 7.0, 1e-12);
}

TEST(FishCage, BottomRingDefaults) {
    // A 50 m cage: R = 27.5 m, r = 0.06875 m, submerged weight 4000 kg/m^3 of the torus.
    CageGeometry g;
    g.radius = 25;
    SetUpCage s(CageParameters(g));
    const auto& ring = s.cage.Ring;
    const double V = 2 * M_PI * M_PI * 27.5 * 0.06875 * 0.06875;
    EXPECT_NEAR(ring.MajorRadius, 27.5, 1e-12);
    EXPECT_NEAR(ring.MinorRadius, 0.06875, 1e-12);
    EXPECT_NEAR(V, 2.5657, 1e-4);
    EXPECT_NEAR(ring.DisplacedMass, 1025 * V, 1e-9);
    EXPECT_NEAR(ring.Mass, 4000 * V + 1025 * V, 1e-9);
    EXPECT_NEAR(ring.Mass, 12893, 1.0);
    // The ring hangs the radius difference below the bottom-ring nodes.
    EXPECT_NEAR(ring.Position[2], g.depth + 2.5, 1e-12);
    EXPECT_NEAR(s.cage.BottomChainLength, 2.5 * std::sqrt(2.0), 1e-12);
}

TEST(FishCage, InputFileErrorsNameTheFile) {
    const CageGeometry g;
    const auto params = CageParameters(g);
    auto withNodes = [&](const std::string& text) {
        testsupport::WriteFile("bad_nodes.txt", text);
        auto p = params;
        p["CageNodeFile"] = "bad_nodes.txt";
        return SetUpError(p);
    };
    const std::string nodeFile = "Simobject <Pop>: CageNodeFile bad_nodes.txt: ";
    EXPECT_EQ(withNodes("0\n"),
              nodeFile + "the node count must be at least 1 and below 65536, got 0");
    EXPECT_EQ(withNodes("70000\n"),
              nodeFile + "the node count must be at least 1 and below 65536, got 70000");
    EXPECT_EQ(withNodes("3\n0,0,0\n1,0,0\n"), nodeFile + "expected x, y and z of node 2 of 3");
    EXPECT_EQ(withNodes("5\n0,0,0\n1,0,0\n0,1,0\n1,1,0\n0,0,1\n2 0 7\n"),
              nodeFile + "node 7 of the top nodes is not a node below 5");
    EXPECT_EQ(withNodes("5\n0,0,0\n1,0,0\n0,1,1\n1,1,1\n0,0,2\n2 0 1\n2 2 3\n3\n"),
              nodeFile + "the apex node must be the last node 4, got 3");
    EXPECT_EQ(withNodes("5\n0,0,0\n1,0,0\n0,1,1\n1,1,1\n0,0,2\n2 0 1\n0\n4\n"),
              nodeFile + "the number of bottom-ring nodes must be between 1 and the node count "
                         "5, got 0");
    EXPECT_EQ(withNodes("3\n0,0,0\n1,0,0\n0,0,2\n2 0 1\n2 0 1\n2\n"),
              nodeFile + "the 3 nodes hold fewer than two rings of 2 nodes");
    EXPECT_EQ(withNodes("5\n0,0,0\n1,0,0\n0,1,1\n1,1,1\n0,0,2\n2 0 1\n2 0 1\n4\n"),
              nodeFile + "the first bottom-ring node 0 lies on the top ring");

    testsupport::WriteFile("bad_mesh.txt", "2\n0,1,2\n0,1,99\n");
    auto p = params;
    p["CageMeshFile"] = "bad_mesh.txt";
    EXPECT_EQ(SetUpError(p), "Simobject <Pop>: CageMeshFile bad_mesh.txt: triangle 1 names node "
                             "99, not a node below 33");

    p = params;
    p["CageNodeFile"] = "missing_nodes.txt";
    EXPECT_EQ(SetUpError(p),
              "Simobject <Pop>: Indicated CageNodeFile missing_nodes.txt file not found");
    p = params;
    p["CageMeshFile"] = "missing_mesh.txt";
    EXPECT_EQ(SetUpError(p),
              "Simobject <Pop>: Indicated CageMeshFile file missing_mesh.txt not found");
    p = params;
    p.insert({{"NetTrack", "1"},
              {"NetTrackTimeInterval", "1"},
              {"NetTrackDistance", "2"},
              {"NetPanelOutputTimeInterval", "10"},
              {"NetPanelOutputFile", "panels"},
              {"NetPanelInputFile", "missing_panels.txt"}});
    EXPECT_EQ(SetUpError(p), "Simobject <Pop>: Indicated NetPanelInputFile not found");
    testsupport::WriteFile("panels.txt", "1\n0,1,9,33,0,1,0,1\n1\n2.5\n");
    p["NetPanelInputFile"] = "panels.txt";
    SetUpCage tracked(p);
    EXPECT_EQ(tracked.cage.PanelCount, 1);
    EXPECT_EQ(tracked.cage.Panels[0], -1);
    EXPECT_EQ(tracked.cage.PanelArea[0], 2.5);
    testsupport::WriteFile("panels.txt", "1\n0,1,9,41,0,1,0,1\n1\n2.5\n");
    EXPECT_EQ(SetUpError(p), "Simobject <Pop>: NetPanelInputFile panels.txt: panel 0 names "
                             "corner 41, not below 41");
}

TEST(FishCage, ParameterErrors) {
    const CageGeometry g;
    struct Case {
        std::map<std::string, std::string> extra;
        const char* message;
    };
    const Case cases[] = {
        {{{"ExternalBottomRing", "1"}},
         "Simobject <Pop>, Parameter <ExternalBottomRing>: needs a number of bottom-ring nodes "
         "divisible by 3, got 8"},
        {{{"ExternalTopConnection", "1"}, {"ExternalTopConnectionNumber", "0"}},
         "Simobject <Pop>, Parameter <ExternalTopConnectionNumber>: must be at least 1, got 0"},
        {{{"PortPositionToForce", "1"}, {"PortInPosNum", "2"}, {"PortInPosIndex", "3,33"}},
         "Simobject <Pop>, Parameter <PortInPosIndex>: node 33 is not a node below 33"},
        {{{"ExternalChain", "1"}, {"ExternalChainDepthIndex", "4"}, {"ExternalChainLength", "1"}},
         "Simobject <Pop>, Parameter <ExternalChainDepthIndex>: ring 4 has no node for every "
         "bottom-ring node"},
        {{{"RigidCage", "0"}},
         "Simobject <Pop>, Parameter <RigidCage>: the flexible net is not available yet; set "
         "RigidCage to 1"},
        {{{"NetOutPos", "8,2"}},
         "Simobject <Pop>, Parameter <NetOutPos>: the column position must lie in [0, 8), got 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SetUpError(CageParameters(g, c.extra)), c.message);
    }
}

} // namespace
