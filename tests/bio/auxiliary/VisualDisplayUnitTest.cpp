// Display objects driven directly, without a view: the line and triangle lists of the fan,
// the bodies' initial pose and ports, and the parameter errors.
#include "CExceptions.h"
#include "TestCreator.h"
#include "TestSupport.h"
#include "auxiliary/CVisualDB.h"
#include "auxiliary/CVisualRB.h"
#include "auxiliary/CVisualTrajectory.h"
#include "mesh/TextMesh.h"

#include <Eigen/Geometry>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using basetest::TestCreator;

namespace {

TEST(VisualDB, FanLinesAndTriangles) {
    using Lines = std::vector<std::array<int, 2>>;
    using Triangles = std::vector<std::array<int, 3>>;
    // Four spokes and the closed ring: 8 lines, 16 vertices.
    EXPECT_EQ(Visualization::CVisualDB::FanLines(5),
              (Lines{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {4, 1}}));
    EXPECT_EQ(Visualization::CVisualDB::FanLines(2), (Lines{{0, 1}, {1, 1}}));
    EXPECT_EQ(Visualization::CVisualDB::FanLines(1), Lines{});
    EXPECT_EQ(Visualization::CVisualDB::FanTriangles(4),
              (Triangles{{0, 1, 2}, {0, 2, 3}, {0, 3, 1}}));
    // The fan closes back to node 1, and nine nodes add the eight extra triangles: 48 vertices.
    const Triangles nine = Visualization::CVisualDB::FanTriangles(9);
    ASSERT_EQ(nine.size(), 16u);
    EXPECT_EQ(nine[7], (std::array<int, 3>{0, 8, 1}));
    EXPECT_EQ(nine[8], (std::array<int, 3>{0, 1, 3}));
    EXPECT_EQ(nine[15], (std::array<int, 3>{7, 8, 1}));
    EXPECT_EQ(Visualization::CVisualDB::FanTriangles(1), Triangles{});
}

// Before the run starts the outputs hold "InitialPosition" as it stands, the direction
// factors not applied; without "InputForce" there are no force ports.
TEST(VisualBody, InitialPoseAndPorts) {
    TestCreator creator("Body", {{"InitialPosition", "1,2,3,0.1,0.2,0.3"},
                                 {"RelativePosition", "0,0,2"},
                                 {"DOFDirections", "-1,-1,-1,-1,-1,-1"}});
    Visualization::CVisualRB body("Body", &creator);
    creator.BindComputations(body);
    const Eigen::Quaterniond q = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()) *
                                 Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitY()) *
                                 Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitX());
    const Eigen::Vector3d p = Eigen::Vector3d(1, 2, 3) + q * Eigen::Vector3d(0, 0, 2);
    const std::vector<double> position = creator.Read(body, "PositionNED", 0);
    const std::vector<double> quaternion = creator.Read(body, "QuaternionNED", 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(position[size_t(k)], p[k], 1e-12);
    EXPECT_NEAR(quaternion[0], q.w(), 1e-12);
    EXPECT_NEAR(quaternion[3], q.z(), 1e-12);
    EXPECT_EQ(creator.inputs.count("ForceIn"), 0u);
    EXPECT_EQ(creator.outputs.count("ForceOut"), 0u);
    EXPECT_EQ(creator.inputs.at("Position").width, 6);
}

// Once the run has started every read gives the pose of the input it reads then, with no
// derivative evaluation in between.
TEST(VisualBody, ReadsFollowTheInputOfTheirOwnTime) {
    TestCreator creator("Body", {{"DOFModes", "1,1,1,0,0,0"}});
    Visualization::CVisualRB body("Body", &creator);
    creator.EndConstruction();
    basetest::TestPort position({1, 2, 3});
    creator.Connect("Position", &position);
    creator.BindComputations(body);
    body.FinalSetup(0.0, nullptr, &creator);
    EXPECT_EQ(creator.Read(body, "PositionNED", 0.5), (std::vector<double>{1, 2, 3}));
    position.values = {4, 5, 6};
    EXPECT_EQ(creator.Read(body, "PositionNED", 0.25), (std::vector<double>{4, 5, 6}));
}

// Display bodies leave out the triangles of a text mesh that name missing vertices; other
// readers still refuse such a file.
TEST(VisualBody, TextMeshTrianglesOutsideTheListAreSkipped) {
    testsupport::ScratchDir dir("visual_text_mesh");
    const std::string file = dir.File("plate.txt");
    testsupport::WriteFile(file, "3\n0,0,0\n1,0,0\n0,1,0\n3\n0,1,2\n0,1,3\n-1,1,2\n");
    const TextMeshResult kept = ReadTextMesh(file, true);
    ASSERT_TRUE(kept.Ok()) << kept.error;
    EXPECT_EQ(kept.mesh.triangles, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(kept.skipped, 2);
    EXPECT_FALSE(ReadTextMesh(file).Ok());
}

TEST(VisualTrajectory, ParameterErrors) {
    struct Case {
        std::map<std::string, std::string> parameters;
        const char* error;
    };
    const Case cases[] = {
        {{{"NumberOfPoints", "0"}},
         "Simobject <Path>, Parameter <NumberOfPoints>: must be 1 or more, got 0"},
        {{{"Output", "1"}}, "Simobject <Path>, Parameter <InputPar>: requested but not found"},
    };
    for (const Case& c : cases) {
        TestCreator creator("Path", c.parameters);
        try {
            Visualization::CVisualTrajectory path("Path", &creator);
            ADD_FAILURE() << c.error;
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

} // namespace
