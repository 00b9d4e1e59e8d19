// The generated panel and cylinder meshes: counts, numbering, connection nodes and ports,
// and the soundness of the surface (every triangle of positive area, every edge shared
// as a closed surface needs it).
#include "membrane/MembraneMesh.h"

#include "CExceptions.h"
#include "TestCreator.h"
#include "membrane/TriangleElement.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <utility>

using basetest::TestCreator;
using membrane::BuildCylinderMesh;
using membrane::BuildPanelMesh;
using membrane::MembraneMesh;

namespace {

struct MeshCase {
    const char* label;
    bool cylinder;
    Eigen::Vector3d ts, te, bs;
    double sizeR, sizeC;
    double startDeg, endDeg;
    bool bottom;
    double bottomDepth;
    // expected
    int rows, columns, quarter;
    bool whole;
    int nodes, triangles;
};

MembraneMesh Build(const MeshCase& c, TestCreator& logger) {
    if (c.cylinder)
        return BuildCylinderMesh(c.ts, c.te, c.bs, c.sizeR, c.sizeC, c.startDeg, c.endDeg, c.bottom,
                                 c.bottomDepth, logger);
    return BuildPanelMesh(c.ts, c.te, c.bs, c.sizeR, c.sizeC, logger);
}

// Edge (low, high) -> the number of triangles holding it.
std::map<std::pair<int, int>, int> EdgeUse(const MembraneMesh& mesh) {
    std::map<std::pair<int, int>, int> use;
    for (const auto& t : mesh.triangles)
        for (int k = 0; k < 3; ++k) {
            const int a = t[size_t(k)], b = t[size_t((k + 1) % 3)];
            ++use[{std::min(a, b), std::max(a, b)}];
        }
    return use;
}

const Eigen::Vector3d kO(0, 0, 0);

// Whole cylinders of diameter 10 about (3, -2), top ring at z = 1, lowest ring at z = 6.
const Eigen::Vector3d kTS(-2, -2, 1), kTE(8, -2, 1), kBS(-2, -2, 6);

const MeshCase kCases[] = {
    // |BS - TS| = 10 with row size 4 gives 2 intervals; |TE - TS| = 10 gives 10 columns.
    {"panel", false, kO, {10, 0, 0}, {0, 0, 10}, 4, 1, 0, 360, false, 0, 3, 11, 2, false, 33, 40},
    // J = 4 trunc(2 pi 10 / 8) = 28.
    {"whole cylinder", true, kTS, kTE, kBS, 1, 1, 0, 360, false, 0, 6, 29, 7, true, 6 * 28,
     2 * 5 * 28},
    {"whole cylinder 359.95", true, kTS, kTE, kBS, 1, 1, 0, 359.95, false, 0, 6, 29, 7, true,
     6 * 28, 2 * 5 * 28},
    // A span of 359.9 degrees is a sector: its last column is a node of its own.
    {"sector 359.9", true, kTS, kTE, kBS, 1, 1, 0, 359.9, false, 0, 6, 29, 7, false, 6 * 29,
     2 * 5 * 28},
    // 2 g^2 - 2 g + 1 = 85 bottom nodes and 4 g^2 = 196 bottom triangles for g = 7.
    {"closed flat", true, kTS, kTE, kBS, 1, 1, 0, 360, true, 0, 6, 29, 7, true, 6 * 28 + 85,
     2 * 5 * 28 + 196},
    {"closed cone", true, kTS, kTE, kBS, 1, 1, 0, 360, true, 2, 6, 29, 7, true, 6 * 28 + 85,
     2 * 5 * 28 + 196},
    // The smallest closed bottom, g = 2: J = 4 trunc(2 pi 3 / 8) = 8.
    {"closed g 2",
     true,
     {0, 0, 0},
     {3, 0, 0},
     {0, 0, 2},
     1,
     1,
     0,
     360,
     true,
     1,
     3,
     9,
     2,
     true,
     3 * 8 + 5,
     2 * 2 * 8 + 16},
};

TEST(MembraneMesh, CountsNumberingAndSurface) {
    for (const MeshCase& c : kCases) {
        SCOPED_TRACE(c.label);
        TestCreator logger("M");
        const MembraneMesh mesh = Build(c, logger);
        EXPECT_EQ(mesh.rows, c.rows);
        EXPECT_EQ(mesh.columns, c.columns);
        EXPECT_EQ(mesh.quarter, c.quarter);
        EXPECT_EQ(mesh.wholeCircle, c.whole);
        EXPECT_EQ(mesh.NodeCount(), c.nodes);
        EXPECT_EQ(mesh.TriangleCount(), c.triangles);

        // Every triangle is a proper one, and its nodes exist.
        double minArea = 1e300;
        for (const auto& t : mesh.triangles) {
            for (int k : t)
                ASSERT_TRUE(k >= 0 && k < mesh.NodeCount());
            membrane::TriangleFrame frame;
            frame.Build(mesh.nodes[size_t(t[0])], mesh.nodes[size_t(t[1])],
                        mesh.nodes[size_t(t[2])]);
            minArea = std::min(minArea, frame.area);
        }
        EXPECT_GT(minArea, 1e-3);

        // Every node belongs to a triangle; edges are shared by two triangles except on
        // the rims: the top ring (and the bottom ring of an open wall or the panel's edges).
        std::vector<int> used(size_t(mesh.NodeCount()), 0);
        for (const auto& t : mesh.triangles)
            for (int k : t)
                ++used[size_t(k)];
        EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
        int rim = 0;
        for (const auto& [edge, count] : EdgeUse(mesh)) {
            EXPECT_LE(count, 2);
            rim += count == 1 ? 1 : 0;
        }
        const int intervals = c.columns - 1;
        if (c.bottom)
            EXPECT_EQ(rim, intervals);
        else if (c.whole)
            EXPECT_EQ(rim, 2 * intervals);
        else
            EXPECT_EQ(rim, 2 * intervals + 2 * (c.rows - 1));

        if (c.cylinder) {
            // Wall nodes on the circle, bottom nodes inside it, all on the right side of
            // the lowest ring; a flat bottom stays at the lowest ring's depth.
            const double radius = 0.5 * (c.te - c.ts).norm();
            const Eigen::Vector2d axis = 0.5 * (c.ts + c.te).head<2>();
            const int wall = mesh.rows * (c.whole ? intervals : c.columns);
            for (int i = 0; i < mesh.NodeCount(); ++i) {
                const Eigen::Vector3d& p = mesh.nodes[size_t(i)];
                const double r = (p.head<2>() - axis).norm();
                if (i < wall) {
                    ASSERT_NEAR(r, radius, 1e-12) << i;
                } else {
                    ASSERT_LT(r, radius - 1e-6) << i;
                    if (c.bottomDepth == 0.0)
                        ASSERT_NEAR(p.z(), c.bs.z(), 1e-12) << i;
                    else
                        ASSERT_GT(p.z(), c.bs.z()) << i;
                }
            }
            if (c.bottom) {
                const Eigen::Vector3d centre(axis.x(), axis.y(), c.bs.z() + c.bottomDepth);
                EXPECT_NEAR((mesh.nodes.back() - centre).norm(), 0.0, 1e-12);
            }
        }
    }
}

TEST(MembraneMesh, PanelNodesSpanTheTopEdgeAndTheDepth) {
    TestCreator logger("M");
    // The x and y of the bottom start and the z of the top end enter only the counts.
    const MembraneMesh mesh = BuildPanelMesh({1, 2, 3}, {7, 10, 5}, {4, 4, 11}, 2, 2, logger);
    ASSERT_EQ(mesh.rows, 5);    // |BS - TS| = sqrt(9 + 4 + 64) = 8.77
    ASSERT_EQ(mesh.columns, 6); // |TE - TS| = sqrt(36 + 64 + 4) = 10.2
    for (int r = 0; r < mesh.rows; ++r)
        for (int c = 0; c < mesh.columns; ++c) {
            const Eigen::Vector3d& p = mesh.nodes[size_t(mesh.Node(r, c))];
            EXPECT_EQ(mesh.Node(r, c), r * 6 + c);
            EXPECT_NEAR(p.x(), 1 + 6.0 * c / 5, 1e-12);
            EXPECT_NEAR(p.y(), 2 + 8.0 * c / 5, 1e-12);
            EXPECT_NEAR(p.z(), 3 + 8.0 * r / 4, 1e-12);
        }
}

TEST(MembraneMesh, WholeCircleStartsOnPlusYAndClosesOnColumnZero) {
    TestCreator logger("M");
    const MembraneMesh mesh = BuildCylinderMesh(kTS, kTE, kBS, 1, 1, 0, 360, false, 0, logger);
    const int J = mesh.columns - 1;
    for (int r = 0; r < mesh.rows; ++r) {
        EXPECT_EQ(mesh.Node(r, J), mesh.Node(r, 0));
        for (int c = 0; c < J; ++c) {
            const double theta = c * 2 * M_PI / J;
            const Eigen::Vector3d& p = mesh.nodes[size_t(mesh.Node(r, c))];
            ASSERT_EQ(mesh.Node(r, c), r * J + c);
            EXPECT_NEAR(p.x(), 3 + 5 * std::sin(theta), 1e-12) << r << " " << c;
            EXPECT_NEAR(p.y(), -2 + 5 * std::cos(theta), 1e-12) << r << " " << c;
            EXPECT_NEAR(p.z(), 1 + r, 1e-12);
        }
    }
    // A sector starts at its first angle.
    const MembraneMesh sector = BuildCylinderMesh(kTS, kTE, kBS, 1, 1, 90, 270, false, 0, logger);
    EXPECT_NEAR(sector.nodes[0].x(), 8, 1e-12);
    EXPECT_NEAR(sector.nodes[0].y(), -2, 1e-12);
    EXPECT_NEAR(sector.nodes[size_t(sector.columns - 1)].x(), -2, 1e-12);
}

TEST(MembraneMesh, TopPortsAndBottomConnections) {
    TestCreator logger("M");
    const MembraneMesh mesh = BuildCylinderMesh(kTS, kTE, kBS, 1, 1, 0, 360, false, 0, logger);
    ASSERT_EQ(mesh.columns, 29);
    // Connection numbers 0 ... 27, each once; column g = 7 holds connection 0.
    std::set<int> ports;
    for (int i = 0; i < 28; ++i)
        ports.insert(mesh.TopConnection(i));
    EXPECT_EQ(ports.size(), 28u);
    EXPECT_EQ(*ports.begin(), 0);
    EXPECT_EQ(*ports.rbegin(), 27);
    EXPECT_EQ(mesh.TopConnection(7), 0);
    EXPECT_EQ(mesh.TopConnection(0), 7);
    EXPECT_EQ(mesh.TopConnection(8), 27);
    // Four bottom connections on C = 29: step 7, columns 7, 0, 21, 14 of the lowest ring.
    const std::vector<int> bottom = mesh.BottomConnections(4);
    const std::vector<int> expected = {mesh.Node(5, 7), mesh.Node(5, 0), mesh.Node(5, 21),
                                       mesh.Node(5, 14)};
    EXPECT_EQ(bottom, expected);
}

TEST(MembraneMesh, RefusesTooCoarseMeshesAndOpenBottoms) {
    struct Case {
        const char* label;
        bool cylinder;
        double sizeR, sizeC, endDeg;
        bool bottom;
        const char* message;
    };
    const Case cases[] = {
        {"rows", false, 6, 1, 360, false,
         "Simobject <M>, Parameter <MeshSize_R>: Please try a smaller meshsize"},
        {"columns", false, 1, 6, 360, false,
         "Simobject <M>, Parameter <MeshSize_C>: Please try a smaller meshsize"},
        // J = 4 trunc(2 pi 10 / 32) = 4 < 8.
        {"cylinder columns", true, 1, 4, 360, false,
         "Simobject <M>, Parameter <MeshSize_C>: Please try a smaller meshsize"},
        {"zero size", false, 0, 1, 360, false,
         "Simobject <M>, Parameter <MeshSize_R>: must be greater than 0, got 0"},
        {"bottom on a sector", true, 1, 1, 180, true,
         "Simobject <M>, Parameter <Bottom>: A closed bottom needs the whole circle: Radians "
         "must span more than 359.9 degrees"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestCreator logger("M");
        try {
            if (c.cylinder)
                BuildCylinderMesh(kTS, kTE, kBS, c.sizeR, c.sizeC, 0, c.endDeg, c.bottom, 0,
                                  logger);
            else
                BuildPanelMesh(kO, {10, 0, 0}, {0, 0, 10}, c.sizeR, c.sizeC, logger);
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
