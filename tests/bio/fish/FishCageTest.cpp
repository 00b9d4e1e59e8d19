// The net cage's set-up on small generated cages: counts, edges, areas, volume, output
// points and the messages for bad or missing input files.
#include "fish/FishCage.h"

#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "CageLab.h"
#include "FishTestSupport.h"
#include "TestCreator.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>

using basetest::TestCreator;
using fishtest::CageGeometry;
using fishtest::CageParameters;
using fishtest::EvaluatedCage;
using fishtest::SetUpCage;

namespace {

// Builds a cage and hands back the message of the exception its set-up throws, or "no error" when
// it goes through. The default step of 0.01 lets sets without Tau pass; a step of 0 makes Tau a
// required parameter.
std::string SetUpError(std::map<std::string, std::string> parameters, double stepSize = 0.01) {
    try {
        SetUpCage cage(std::move(parameters), stepSize);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "no error";
}

// Runs the same checks on a closed cage and on one with an open bottom, since the apex adds one
// node, C edges and extra twine area, and decides where the bottom tip lies.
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
        EXPECT_EQ(c.Geometry.NodeCount, N);
        EXPECT_EQ(c.Geometry.NodesPerRing, C);
        EXPECT_EQ(c.Geometry.RingCount, V);
        EXPECT_EQ(c.Geometry.BottomRingIndex, V - 1);
        // C edges around each of the V rings, C down each of the V - 1 gaps, and C from the last
        // ring to the apex. With 8 columns and 4 rings that is 32 + 24 + 8 = 64, of which the
        // first 56 belong to the wall. The diagonals of the triangle mesh are not counted.
        EXPECT_EQ(c.Geometry.EdgeCount, C * V + C * (V - 1) + (apex ? C : 0));
        EXPECT_EQ(c.Geometry.WallEdgeCount, C * (2 * (V - 1) + 1));
        EXPECT_EQ(c.Geometry.WallNodeCount, C * V);
        // Sorted by higher, then lower node; each edge once; the wall's edges first.
        EXPECT_TRUE(std::is_sorted(c.Geometry.Edges.begin(), c.Geometry.Edges.end()));
        // Looking at neighbours is enough to find duplicates because the list has just been shown
        // to be sorted.
        EXPECT_EQ(std::adjacent_find(c.Geometry.Edges.begin(), c.Geometry.Edges.end()),
                  c.Geometry.Edges.end());
        for (int e = 0; e < c.Geometry.EdgeCount; ++e) {
            // An edge packs its higher node into the upper 16 bits and its lower node into the
            // lower 16. Nodes 3 and 11 give 11 * 65536 + 3 = 720899, so plain integer order sorts
            // by the higher node first. This is also why node numbers must fit in 16 bits.
            const uint32_t lo = c.Geometry.Edges[e] & 0xFFFF, hi = c.Geometry.Edges[e] >> 16;
            EXPECT_LT(lo, hi);
            // The apex has the highest number, so edges that reach it sort behind those of the
            // wall. The equality checks both directions: no wall edge after the limit and no apex
            // edge before it.
            EXPECT_EQ(e < c.Geometry.WallEdgeCount,
                      static_cast<int>(hi) < c.Geometry.WallNodeCount);
        }
        // The first edge in sorted order joins nodes 0 and 1, two neighbours on the top ring, so
        // its rest length is the chord between two columns.
        EXPECT_NEAR(c.Geometry.EdgeRestLength[0], g.Chord(), 1e-12);

        // Twine area: solidity x mesh area, the strip up to the top points and, with an
        // apex, the solidity squared over the last triangle at each last-ring node.
        const double Sn = 0.3, meshSize = g.Chord();
        // The second term is the strip at the top: for each of the C top nodes a piece one mesh
        // side wide and half a mesh side high, multiplied by the solidity like the rest of the
        // net.
        double expected = Sn * g.MeshArea() + C * meshSize * 0.5 * meshSize * Sn;
        if (apex)
            expected += C * Sn * Sn * g.LastTriangleArea() / 3.0;
        // The comparison is made on the total over the nodes, so it does not fix how the area is
        // shared out among them.
        double sum = 0.0;
        for (double a : c.Geometry.NodeArea)
            sum += a;
        EXPECT_NEAR(sum, expected, 1e-9 * expected);

        if (apex) { // the closed cage; an open bottom encloses nothing definite
            EXPECT_NEAR(c.InitialCageVolume, g.Volume(), 1e-9 * g.Volume());
        }
        EXPECT_EQ(c.CageVolumeRatio, 1.0);
        // The node states carry the positions shifted by InitialPosition.
        const auto& state = s.creator.states.at("NetPosition");
        // The state is a flat list of x, y and z per node, so node i starts at 3 * i and the last
        // node's depth sits at 3 * (N - 1) + 2. That node is the apex if there is one, otherwise a
        // node of the bottom ring. Depth grows downwards, hence the added 0.5.
        ASSERT_EQ(state.count, 3 * N);
        EXPECT_NEAR(state.initial[3 * (N - 1) + 2], 0.5 + (apex ? g.depth + g.cone : g.depth),
                    1e-12);
        EXPECT_NEAR(state.initial[0], 10 + g.radius, 1e-12);
        if (apex) {
            EXPECT_NEAR(c.BottomTipPosition[2], 0.5 + g.depth + g.cone, 1e-12);
        } else {
            // Without an apex the tip falls back to the cage's axis at the depth of the last ring,
            // so x and y are exactly those of InitialPosition.
            EXPECT_EQ(c.BottomTipPosition[0], 10.0);
            EXPECT_EQ(c.BottomTipPosition[1], -20.0);
            EXPECT_NEAR(c.BottomTipPosition[2], 0.5 + g.depth, 1e-12);
        }
        // Normals point away from the axis through the wall.
        const auto& n = c.Geometry.NodeNormals[static_cast<size_t>(C + 2)];
        const auto& p = c.Geometry.NodePositions[static_cast<size_t>(C + 2)];
        EXPECT_NEAR(n.norm(), 1.0, 1e-12);
        // Node C + 2 is column 2 of the second ring. Its offset from the axis at (10, -20) has
        // length R, so a unit normal whose product with it exceeds 0.99 R deviates from the
        // outward radius by at most about 8 degrees. A normal pointing inwards would give a
        // negative value.
        EXPECT_GT(n.x() * (p.x() - 10) + n.y() * (p.y() + 20), 0.99 * g.radius);
    }
}

// With a step h the default is 1 / (2 pi h), which is about 15.92 for h = 0.01. With a step of 0
// there is nothing to derive it from, so a missing Tau is an error while a given one is taken as
// it is.
TEST(FishCage, TauDefaultsToTheStepAndIsRequiredWithout) {
    const CageGeometry g;
    SetUpCage fixed(CageParameters(g), 0.01);
    EXPECT_NEAR(fixed.cage.Dynamics.Tau, 1.0 / (0.02 * M_PI), 1e-12);
    // The zero tolerance demands that the ring uses the very same value as the net.
    EXPECT_NEAR(fixed.cage.Ring.Tau, fixed.cage.Dynamics.Tau, 0.0);
    EXPECT_EQ(SetUpError(CageParameters(g), 0.0),
              "Simobject <Pop>, Parameter <Tau>: requested but not found");
    SetUpCage given(CageParameters(g, {{"Tau", "3"}}), 0.0);
    EXPECT_EQ(given.cage.Dynamics.Tau, 3.0);
    EXPECT_EQ(given.cage.Dynamics.StepSize, 0.0);
}

// NetOutPos holds a column position and a depth. The whole part of the position picks the column
// and the fraction moves along the chord to the next one, while depths outside the rows of rings
// are clamped.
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
        // The interpolation is linear in x and y, not in angle. For position 7.5 the two columns
        // are at 315 and 360 degrees, and the midpoint of their chord lies at R cos(22.5 deg) =
        // 0.924 R, inside the circle.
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
    // An angle of -45 degrees, one column back from column 0, must come out as 315 degrees, which
    // is column 7 of 8.
    const double a = 7 * 2 * M_PI / C;
    EXPECT_NEAR(s.cage.NetOutPositions[0], R * std::cos(a), 1e-5); // angle given to 6 digits
    EXPECT_NEAR(s.cage.NetOutPositions[1], R * std::sin(a), 1e-5);
    EXPECT_NEAR(s.cage.NetOutPositions[2], 5.0, 1e-12);
    // The second point starts at index 3 of the flat list. Its depth of 7 m is 1 m below the last
    // ring at 6 m, and halfway to the apex the radius has shrunk to half.
    EXPECT_NEAR(s.cage.NetOutPositions[3], R * 0.5, 1e-12); // halfway down the cone
    EXPECT_NEAR(s.cage.NetOutPositions[5], 7.0, 1e-12);
}

// The expected sizes follow from the cage radius of 25 m: the ring's major radius is 1.1 times
// that, and its minor radius is 1/400 of the major one.
TEST(FishCage, BottomRingDefaults) {
    // A 50 m cage: R = 27.5 m, r = 0.06875 m, submerged weight 4000 kg/m^3 of the torus.
    CageGeometry g;
    g.radius = 25;
    SetUpCage s(CageParameters(g));
    const auto& ring = s.cage.Ring;
    // Volume of a torus, 2 pi^2 R r^2.
    const double V = 2 * M_PI * M_PI * 27.5 * 0.06875 * 0.06875;
    EXPECT_NEAR(ring.MajorRadius, 27.5, 1e-12);
    EXPECT_NEAR(ring.MinorRadius, 0.06875, 1e-12);
    EXPECT_NEAR(V, 2.5657, 1e-4);
    EXPECT_NEAR(ring.DisplacedMass, 1025 * V, 1e-9);
    // The mass is the submerged part plus the displaced water, 5025 kg/m^3 times 2.5657 m^3, or
    // about 12893 kg. Subtracting the displaced mass leaves the 4000 kg/m^3 again.
    EXPECT_NEAR(ring.Mass, 4000 * V + 1025 * V, 1e-9);
    EXPECT_NEAR(ring.Mass, 12893, 1.0);
    // The ring hangs the radius difference below the bottom-ring nodes.
    EXPECT_NEAR(ring.Position[2], g.depth + 2.5, 1e-12);
    // The ring lies 2.5 m further out and 2.5 m further down than the bottom nodes, so the chain
    // is the diagonal, about 3.54 m.
    EXPECT_NEAR(s.cage.Ring.BottomChainLength, 2.5 * std::sqrt(2.0), 1e-12);
}

// A node file holds the node count, the coordinates, the list of top nodes, the list of
// bottom-ring nodes and the apex, each list led by its length. The cases break these parts one
// after the other, and the message must name the file and the offending value.
TEST(FishCage, InputFileErrorsNameTheFile) {
    const CageGeometry g;
    const auto params = CageParameters(g);
    // Works on a copy of the valid parameters, so the node file is the one thing that differs and
    // the message can come from nothing else.
    auto withNodes = [&](const std::string& text) {
        testsupport::WriteFile("bad_nodes.txt", text);
        auto p = params;
        p["CageNodeFile"] = "bad_nodes.txt";
        return SetUpError(p);
    };
    const std::string nodeFile = "Simobject <Pop>: CageNodeFile bad_nodes.txt: ";
    EXPECT_EQ(withNodes("0\n"),
              nodeFile + "the node count must be at least 1 and below 65536, got 0");
    // The file ends after the count, so the range must be checked before coordinates are read;
    // otherwise the message would be about missing coordinates.
    EXPECT_EQ(withNodes("70000\n"),
              nodeFile + "the node count must be at least 1 and below 65536, got 70000");
    // Nodes are numbered from 0, so the missing third one is reported as node 2.
    EXPECT_EQ(withNodes("3\n0,0,0\n1,0,0\n"), nodeFile + "expected x, y and z of node 2 of 3");
    EXPECT_EQ(withNodes("5\n0,0,0\n1,0,0\n0,1,0\n1,1,0\n0,0,1\n2 0 7\n"),
              nodeFile + "node 7 of the top nodes is not a node below 5");
    EXPECT_EQ(withNodes("5\n0,0,0\n1,0,0\n0,1,1\n1,1,1\n0,0,2\n2 0 1\n2 2 3\n3\n"),
              nodeFile + "the apex node must be the last node 4, got 3");
    EXPECT_EQ(withNodes("5\n0,0,0\n1,0,0\n0,1,1\n1,1,1\n0,0,2\n2 0 1\n0\n4\n"),
              nodeFile + "the number of bottom-ring nodes must be between 1 and the node count "
                         "5, got 0");
    // The top list sets 2 nodes per ring, and two rings would need 4 nodes where 3 are given.
    EXPECT_EQ(withNodes("3\n0,0,0\n1,0,0\n0,0,2\n2 0 1\n2 0 1\n2\n"),
              nodeFile + "the 3 nodes hold fewer than two rings of 2 nodes");
    // A bottom ring that begins at node 0 coincides with the top ring and would leave no wall
    // between them.
    EXPECT_EQ(withNodes("5\n0,0,0\n1,0,0\n0,1,1\n1,1,1\n0,0,2\n2 0 1\n2 0 1\n4\n"),
              nodeFile + "the first bottom-ring node 0 lies on the top ring");

    testsupport::WriteFile("bad_mesh.txt", "2\n0,1,2\n0,1,99\n");
    auto p = params;
    p["CageMeshFile"] = "bad_mesh.txt";
    EXPECT_EQ(SetUpError(p), "Simobject <Pop>: CageMeshFile bad_mesh.txt: triangle 1 names node "
                             "99, not a node below 33");

    // Starting again from the valid set drops the bad file of the previous case, which would
    // otherwise raise its own error first or hide this one.
    p = params;
    p["CageNodeFile"] = "missing_nodes.txt";
    EXPECT_EQ(SetUpError(p), "Simobject <Pop>: Indicated CageNodeFile " +
                                 ShownPath("missing_nodes.txt") + " file not found");
    p = params;
    p["CageMeshFile"] = "missing_mesh.txt";
    EXPECT_EQ(SetUpError(p), "Simobject <Pop>: Indicated CageMeshFile file " +
                                 ShownPath("missing_mesh.txt") + " not found");
    p = params;
    // A map's insert leaves existing keys alone, so these entries are added to the valid set. The
    // later change of NetPanelInputFile needs the index operator because the key is present by
    // then.
    p.insert({{"NetTrack", "1"},
              {"NetTrackTimeInterval", "1"},
              {"NetTrackDistance", "2"},
              {"NetPanelOutputTimeInterval", "10"},
              {"NetPanelOutputFile", "panels"},
              {"NetPanelInputFile", "missing_panels.txt"}});
    EXPECT_EQ(SetUpError(p), "Simobject <Pop>: Indicated NetPanelInputFile not found: " +
                                 ShownPath("missing_panels.txt"));
    // Corner 33 is accepted although the net's nodes end at 32. The limit is 41, the 33 nodes plus
    // 8, as the rejected corner 41 in the second version of the file shows.
    testsupport::WriteFile("panels.txt", "1\n0,1,9,33,0,1,0,1\n1\n2.5\n");
    p["NetPanelInputFile"] = "panels.txt";
    SetUpCage tracked(p);
    EXPECT_EQ(tracked.cage.Track.PanelCount, 1);
    EXPECT_EQ(tracked.cage.Track.Panels[0], -1);
    EXPECT_EQ(tracked.cage.Track.PanelArea[0], 2.5);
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
    // The values sit right at the limits: node 33 is the first beyond 0 to 32, ring 4 the first
    // beyond rings 0 to 3, and column position 8 would be column 0 again, so it is excluded. A Tau
    // of 0 is refused even though the step could supply a default.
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
        {{{"Tau", "0"}}, "Simobject <Pop>, Parameter <Tau>: must be greater than 0, got 0"},
        {{{"NetOutPos", "8,2"}},
         "Simobject <Pop>, Parameter <NetOutPos>: the column position must lie in [0, 8), got 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SetUpError(CageParameters(g, c.extra)), c.message);
    }
}

TEST(FishCageGeometry, CellGridAndTables) {
    const CageGeometry g = fishtest::BehaviourCage();
    EvaluatedCage origin(CageParameters(g));
    const double zero[3] = {0, 0, 0};
    // The key interleaves the bits of the three cell indices, with z in the highest bit of each
    // triple. The origin is in cell (16, 16, 4): 16 in x and y sets bits 12 and 13, and 4 in z
    // sets bit 8, giving 4096 + 8192 + 256 = 12544.
    EXPECT_EQ(origin.cage.Geometry.MortonKey(zero), 12544);
    double centre[3];
    origin.cage.Geometry.MortonCellCentre(12544, centre);
    EXPECT_EQ(centre[0], 2.0);
    EXPECT_EQ(centre[1], 2.0);
    EXPECT_EQ(centre[2], 2.0);
    EXPECT_EQ(fishtest::ParameterValue("PrefDistanceUp"), 2.0);
    EXPECT_EQ(Fish::Factorial(0), 1.0);
    EXPECT_EQ(Fish::Factorial(1), 1.0);
    EXPECT_EQ(Fish::Factorial(5), 120.0);
    // 20! can be compared exactly: it contains enough factors of two for the remaining digits to
    // fit a double's 53-bit mantissa.
    EXPECT_EQ(Fish::Factorial(20), 2432902008176640000.0);

    // A cage far from the origin: the grid moves with it, so every query answers the same.
    EvaluatedCage far(CageParameters(g, {{"InitialPosition", "300,-200,0"}}));
    const double shift[3] = {300, -200, 0};
    double shiftedCentre[3];
    // The same key as for the cage at the origin gives a centre moved by 300 m, so keys are
    // relative to the cage and not to the world.
    far.cage.Geometry.MortonCellCentre(12544, shiftedCentre);
    EXPECT_EQ(shiftedCentre[0], 302.0);
    EXPECT_EQ(far.cage.Geometry.WallCellNode, origin.cage.Geometry.WallCellNode);
    // A fixed seed keeps the points the same from run to run. The ranges reach beyond the net, so
    // points inside, outside, above and below it are covered.
    std::mt19937 random(4);
    std::uniform_real_distribution<double> in(-10.0, 10.0), depth(-2.0, 14.0);
    for (int k = 0; k < 200; ++k) {
        const double p[3] = {in(random), in(random), depth(random)};
        const double q[3] = {p[0] + shift[0], p[1] + shift[1], p[2]};
        const auto a = origin.cage.NearestNetNode(p), b = far.cage.NearestNetNode(q);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(b.Position[c], a.Position[c] + shift[c], 1e-9);
            EXPECT_NEAR(b.Normal[c], a.Normal[c], 1e-12);
        }
        EXPECT_NEAR(b.BottomDepth, a.BottomDepth, 1e-9);
    }
    // Every entry is the nearest wall node of its cell, and stays so on a rigid cage.
    for (int refresh = 0; refresh < 3; ++refresh)
        far.Evaluate();
    // The table has 32 cells per axis, 32768 in total. Taking every seventh key checks 4682 of
    // them against a search over the wall nodes, which keeps the test short.
    for (int key = 0; key < 32768; key += 7) {
        far.cage.Geometry.MortonCellCentre(key, centre);
        ASSERT_EQ(far.cage.Geometry.WallCellNode[key],
                  far.BruteForce(centre, 0, far.cage.Geometry.WallNodeCount))
            << key;
    }
    // Outside the grid's box the exact nearest node answers.
    const double outside[3] = {300 - 70.0, -200 + 3.0, 5.0};
    // The point is 70 m from the cage's axis, beyond the grid, so no cell entry exists for it and
    // the answer must equal that of the full search.
    EXPECT_FALSE(far.cage.Geometry.InCellBox(outside));
    const int exact = far.BruteForce(outside, 0, far.cage.Geometry.WallNodeCount);
    EXPECT_EQ(far.cage.NearestNetNode(outside).Position[0],
              far.cage.Geometry.NodePositions[exact].x());
}

TEST(FishCageGeometry, NearestNodeWalkAndTies) {
    // Four nodes around (2, 2) in every ring: the centre of the cell (16, 16, 4), (2, 2, 2),
    // is equally far from the four nodes of ring 1 at z = 2.
    std::string nodes = "13\n";
    // The columns sit at whole multiples of 90 degrees on a circle of radius 1, so after rounding
    // to six digits the coordinates are whole numbers. The four distances are then exactly equal
    // and the tie is real, not decided by rounding.
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 4; ++j)
            nodes += std::to_string(2 + std::cos(M_PI / 2 * j)) + "," +
                     std::to_string(2 + std::sin(M_PI / 2 * j)) + "," + std::to_string(2 * r) +
                     "\n";
    nodes += "2,2,6\n4 0 1 2 3\n4 8 9 10 11\n12\n";
    testsupport::WriteFile("tie_nodes.txt", nodes);
    std::string mesh = "20\n";
    for (int r = 0; r < 2; ++r)
        for (int j = 0; j < 4; ++j) {
            // The remainder joins the last column to the first. Two gaps of 4 quads with 2
            // triangles each and 4 triangles to the apex make the 20 announced in the first line.
            const int a = 4 * r + j, b = 4 * r + (j + 1) % 4;
            mesh += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(a + 4) +
                    "\n" + std::to_string(b) + "," + std::to_string(b + 4) + "," +
                    std::to_string(a + 4) + "\n";
        }
    for (int j = 0; j < 4; ++j)
        mesh += std::to_string(8 + j) + "," + std::to_string(8 + (j + 1) % 4) + ",12\n";
    testsupport::WriteFile("tie_mesh.txt", mesh);
    EvaluatedCage tie({{"CageNodeFile", "tie_nodes.txt"},
                       {"CageMeshFile", "tie_mesh.txt"},
                       {"RigidCage", "1"},
                       {"CageDiameter", "2"}});
    // Among the equally near nodes 4 to 7 the lowest number wins, and a refresh must not wander to
    // a neighbour that is no nearer.
    EXPECT_EQ(tie.cage.Geometry.WallCellNode[12544], 4);
    tie.Evaluate();
    EXPECT_EQ(tie.cage.Geometry.WallCellNode[12544], 4);

    // A cell whose entry lies three grid steps from its nearest node gets there in three
    // refreshes, one step each.
    const CageGeometry g = fishtest::BehaviourCage();
    EvaluatedCage c(CageParameters(g));
    const int C = g.columns;
    const double near[3] = {8.0, 0.0, c.cage.Geometry.NodePositions[2 * C].z()};
    const int key = c.cage.Geometry.MortonKey(near);
    double centre[3];
    c.cage.Geometry.MortonCellCentre(key, centre);
    const int nearest = c.cage.Geometry.WallCellNode[key];
    EXPECT_EQ(nearest, c.BruteForce(centre, 0, c.cage.Geometry.WallNodeCount));
    // Puts the entry three columns further along the same ring, wrapping past the last column.
    // This takes three steps back provided the ring has at least 6 columns; with fewer, the way
    // round the other side would be shorter.
    c.cage.Geometry.WallCellNode[key] = (nearest / C) * C + (nearest % C + 3) % C;
    // The entry was changed by hand, so the tables have to be marked as unsettled again for the
    // refreshes to work on them.
    c.cage.Geometry.CellTablesSettled = false;
    for (int k = 1; k <= 3; ++k) {
        // Checked before each refresh, so arriving after one or two refreshes would fail as well
        // as arriving late.
        EXPECT_NE(c.cage.Geometry.WallCellNode[key], nearest) << k;
        c.Evaluate();
    }
    EXPECT_EQ(c.cage.Geometry.WallCellNode[key], nearest);
}

TEST(FishCageGeometry, BottomDepthBranches) {
    CageGeometry g = fishtest::BehaviourCage();
    // Neither the nearest bottom node's plane nor the apex: flat at the bottom-ring level.
    {
        g.apex = false;
        EvaluatedCage flat(CageParameters(g));
        const double p[3] = {1, 2, 3};
        EXPECT_EQ(flat.cage.NearestNetNode(p).BottomDepth, flat.cage.Geometry.BottomDepth);
        EXPECT_NEAR(flat.cage.Geometry.BottomDepth, g.depth, 1e-12); // the bottom-ring nodes
        g.apex = true;
    }
    // Bottom nodes on a known quartic surface give it back under any point.
    EvaluatedCage fit(CageParameters(g));
    // A full quartic in x and y has 15 coefficients. The bottom depth is expected to reproduce
    // this one, including its cubic-by-linear and fourth-power terms, up to rounding.
    const auto f = [](double x, double y) {
        return 10.0 + 0.05 * x - 0.02 * y + 0.01 * x * x - 0.03 * x * y + 2e-4 * x * x * x * y +
               1e-4 * y * y * y * y;
    };
    const int first = fit.cage.Geometry.BottomNodes[0], N = fit.cage.Geometry.NodeCount;
    // Offset of the node positions within the integrated state vector; node i's coordinates start
    // at this offset plus 3 * i.
    const int positions = fit.creator.states.at("NetPosition").first;
    for (int i = first; i < N; ++i) {
        double* p = &fit.X[static_cast<size_t>(positions + 3 * i)];
        p[2] = f(p[0], p[1]);
    }
    // The depths were written to the state vector, so the cage has to be evaluated again before a
    // query can see them.
    fit.Evaluate();
    std::mt19937 random(8);
    std::uniform_real_distribution<double> in(-8.0, 8.0);
    for (int k = 0; k < 50; ++k) {
        const double x = in(random), y = in(random), p[3] = {x, y, 5.0};
        EXPECT_NEAR(fit.cage.NearestNetNode(p).BottomDepth, f(x, y), 1e-8);
    }
    // One ring and the apex cannot fix a quartic: the depths stay finite.
    EvaluatedCage singular(CageParameters(CageGeometry()));
    for (int k = 0; k < 50; ++k) {
        const double p[3] = {in(random), in(random), 2.0};
        EXPECT_TRUE(std::isfinite(singular.cage.NearestNetNode(p).BottomDepth));
    }

    // The plane through the nearest bottom node, lowered where the current leaves there.
    EvaluatedCage edge(CageParameters(g, {{"CheckBottomEdge", "1"}}));
    const double p[3] = {3.0, 1.0, 9.0};
    const int key = edge.cage.Geometry.MortonKey(p);
    const int b = edge.cage.Geometry.BottomCellNode[key];
    // The node must lie on the cone, past the wall nodes and before the apex, so that its tilted
    // plane is what the query uses.
    EXPECT_GE(b, edge.cage.Geometry.WallNodeCount);
    EXPECT_LT(b, N - 1);
    const auto& P = edge.cage.Geometry.NodePositions[b];
    auto& n = edge.cage.Geometry.NodeNormals[b];
    // Solves n . (q - P) = 0 for the depth of q. With n = (0.6, 0, 0.8), a point 1 m further out
    // in x lies 0.6 / 0.8 = 0.75 m higher than the node.
    const double plane = P.z() - (n.x() * (p[0] - P.x()) + n.y() * (p[1] - P.y())) / n.z();
    EXPECT_NEAR(edge.cage.NearestNetNode(p).BottomDepth, plane, 1e-12);
    // A current of 0.3 along the node's normal must take 0.6 off the depth. It is set directly,
    // and the query follows without another evaluation.
    edge.cage.Geometry.BottomCurrent[0] = 0.3 * n.x();
    edge.cage.Geometry.BottomCurrent[1] = 0.3 * n.y();
    edge.cage.Geometry.BottomCurrent[2] = 0.3 * n.z();
    EXPECT_NEAR(edge.cage.NearestNetNode(p).BottomDepth, plane - 0.6, 1e-12);
    edge.cage.Geometry.BottomCurrent[0] = edge.cage.Geometry.BottomCurrent[1] =
        edge.cage.Geometry.BottomCurrent[2] = 0.0;
    // n refers to the cage's own normal, so this assignment changes what the next query reads.
    // With a z component of 0 the plane formula would divide by zero.
    n = Eigen::Vector3d(1, 0, 0); // a vertical net: the node's own depth
    EXPECT_EQ(edge.cage.NearestNetNode(p).BottomDepth, P.z());
}

TEST(FishCageGeometry, ProjectionTankFlowAndTopPoints) {
    const CageGeometry g = fishtest::BehaviourCage();
    EvaluatedCage c(CageParameters(g, {{"U_RadialMax", "0.4"}, {"U_UzConst", "0.05"}}));
    const int N = c.cage.Geometry.NodeCount, C = g.columns;
    // At the apex: the apex itself to steer for, and no way further down.
    const double belowApex[3] = {0.1, 0.0, 12.5}, still[3] = {0, 0, 0};
    const Fish::NetProjection apex = c.cage.ProjectOntoNet(belowApex, 1.0, still);
    EXPECT_EQ(apex.Guidance[2], c.cage.Geometry.NodePositions[N - 1].z());
    // At the apex there is no downward direction along the net, so a unit vector along x is
    // expected in its place.
    EXPECT_EQ(apex.DownNet[0], 1.0);
    // On the wall, a step longer than half the chord between the neighbouring columns is
    // cut to half of it.
    const double z = c.cage.Geometry.NodePositions[C].z();
    const double inside[3] = {7.0, 0.0, z};
    const Fish::NetProjection wall = c.cage.ProjectOntoNet(inside, 100.0, still);
    const auto& right = c.cage.Geometry.NodePositions[C + 1];
    // Node C is column 0 of the second ring, so its neighbour on the other side is the ring's last
    // node, 2 * C - 1.
    const auto& left = c.cage.Geometry.NodePositions[2 * C - 1];
    EXPECT_NEAR(wall.Guidance[0], 7.0 + 0.5 * (right.x() - left.x()), 1e-12);
    EXPECT_NEAR(wall.Guidance[1], 0.5 * (right.y() - left.y()), 1e-12);
    // The point is 1 m inside the wall at radius 8 m; distances on the inner side are negative.
    EXPECT_NEAR(wall.Distance, -1.0, 1e-12);
    EXPECT_EQ(c.cage.Geometry.ObstacleRingFirst, C);
    EXPECT_EQ(c.cage.Geometry.ObstacleRingLast, 2 * C - 1);
    EXPECT_NEAR(wall.DownNet[2], 1.0, 1e-12);

    double u[3];
    const double onRadius[3] = {0.0, 8.0, 3.0};
    c.cage.DummyTankVelocity(onRadius, u);
    // At the full radius on the y axis the flow has its maximum speed and points towards negative
    // x, so it turns from the x axis towards the y axis. The vertical part is the constant from
    // U_UzConst.
    EXPECT_NEAR(u[0], -0.4, 1e-15);
    EXPECT_NEAR(u[1], 0.0, 1e-15);
    EXPECT_EQ(u[2], 0.05);
    // Fixed top points on the cage's circle.
    double top[3];
    // Point 4 must land a quarter turn from the x axis, at the cage's radius of 8 m.
    c.cage.Geometry.TopConnectionPoint(4, 0.0, c.X.data(), top);
    EXPECT_NEAR(top[0], 0.0, 1e-12);
    EXPECT_NEAR(top[1], 8.0, 1e-12);
}

} // namespace
