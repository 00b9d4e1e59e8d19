// Display bodies, arrows, line fans and trajectories drawn by the engine in a real window (an
// X display is needed), read back as pixels at the points where each should stand.
#include "CKvCamera.h"
#include "CPrintDuringExec.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// (time, value) of one column of a results file: two header lines of ";"-separated object
// and element names, then the rows.
std::vector<std::pair<double, double>>
ResultsColumn(const std::string& text, const std::string& object, const std::string& element) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        rows.emplace_back();
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ';');)
            rows.back().push_back(field);
    }
    std::vector<std::pair<double, double>> column;
    if (rows.size() < 2)
        return column;
    for (size_t c = 0; c < rows[0].size() && c < rows[1].size(); ++c)
        if (rows[0][c] == object && rows[1][c] == element)
            for (size_t r = 2; r < rows.size(); ++r)
                if (c < rows[r].size())
                    column.emplace_back(std::stod(rows[r][0]), std::stod(rows[r][c]));
    return column;
}

bool Red(const viewtest::Rgb& c) {
    return c.r > c.g + 60 && c.r > c.b + 60;
}
bool Green(const viewtest::Rgb& c) {
    return c.g > c.r + 60 && c.g > c.b + 60;
}
bool Blue(const viewtest::Rgb& c) {
    return c.b > c.r + 60 && c.b > c.g + 60;
}

// A frame of the running model seen from above (z down: the camera stands at negative z),
// with a counter of matching pixels in a small square around a point of the scene.
class Frame {
public:
    Frame(viewtest::VisEngine& engine, KvContext* ctx)
        : shot(engine.Window(ctx)),
          camera(static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"))->GetOgreCamera()) {}
    template <class Pred>
    int Count(const Ogre::Vector3& p, Pred pred, unsigned half = 6) const {
        unsigned x = 0, y = 0;
        EXPECT_TRUE(viewtest::PixelOf(camera, shot, p, x, y)) << p;
        return shot.CountIn(x - half, y - half, x + half + 1, y + half + 1, pred);
    }
    viewtest::Screenshot shot;
    Ogre::Camera* camera;
};

std::string Bio(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra +
           "/>";
}

std::string Model(const std::string& end, const std::string& objects,
                  const std::string& connections) {
    return "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.5:" + end + "," + end +
           "\" STEPSIZE=\"0.5\" FILEOUTPUT=\"objects:ports\"/></INTEGRATION><OBJECTS>" + objects +
           "</OBJECTS><INTERCONNECTIONS><Connection " + connections +
           "/></INTERCONNECTIONS><INITIALIZATION/></Contents>";
}

// A square plate of side 4 in the x-y plane, both faces, as a text mesh; the last triangle
// names a vertex that does not exist.
const char* const kPlate = "4\n-2,-2,0\n2,-2,0\n2,2,0\n-2,2,0\n5\n0,1,2\n0,2,3\n0,2,1\n0,3,2\n"
                           "0,1,7\n";

// The same plate as a binary Ogre mesh, written by Ogre's serializer before the engine
// starts (its own root, with buffers in memory).
void WritePlateMesh(const std::string& fileName) {
    Ogre::LogManager logs;
    logs.createLog("plate-mesh.log", true, false, true);
    auto root = std::make_unique<Ogre::Root>("", "", "");
    auto buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    Ogre::MaterialManager::getSingleton().create("PlateMaterial", Ogre::RGN_DEFAULT);
    {
        Ogre::ManualObject plate("Plate");
        plate.begin("PlateMaterial", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
        const float c[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
        for (const auto& v : c) {
            plate.position(v[0], v[1], 0);
            plate.normal(0, 0, -1);
        }
        for (int t : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
            plate.index(Ogre::uint32(t));
        plate.end();
        Ogre::MeshPtr mesh = plate.convertToMesh("PlateMesh", Ogre::RGN_DEFAULT);
        Ogre::MeshSerializer().exportMesh(mesh.get(), fileName);
        Ogre::MeshManager::getSingleton().remove(mesh);
    }
    buffers.reset();
    root.reset();
}

void LookDown(viewtest::VisEngine& engine, KvContext* ctx) {
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, 0, 60, 0, -1.5));
}

// A sphere, a text-mesh plate and a binary-mesh plate, each at its pose.
TEST(VisualDisplayView, BodiesAtTheirPoses) {
    viewtest::ModelFolder folder("visual_bodies_view");
    testsupport::WriteFile("plate.txt", kPlate);
    WritePlateMesh("hull.mesh");
    viewtest::VisEngine engine;
    const std::string objects =
        Bio("Visualization/VisualBody", "Ball",
            "RenderScale=\"1.5\" RenderMaterial=\"Simple/Red\"") +
        Bio("Visualization/VisualBody", "Plate",
            "BodyMeshFile=\"plate.txt\" RenderMaterial=\"Simple/Green\"") +
        Bio("Visualization/VisualBodyOGRE", "Hull",
            "MeshFileName=\"hull\" RenderMaterial=\"Simple/Blue\" PositionBias=\"0,3,0\" "
            "RotationBias=\"0,0,90\"");
    // The hull turns by 90° about z: its bias (0, 3, 0) is turned by the inputs alone.
    KvContext* ctx =
        engine.Start(Model("2", objects,
                           "Ball.Position=\"12,0,0,0,0,0\" Plate.Position=\"-12,0,0,0,0,0.5\" "
                           "Hull.Position=\"0,-14,0,0,0,0\""));
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    LookDown(engine, ctx);
    ASSERT_TRUE(engine.Simulate(ctx, 1, 10));
    ASSERT_TRUE(engine.Render2(ctx, true));
    const Frame frame(engine, ctx);
    EXPECT_GT(frame.Count({12, 0, 0}, Red), 60) << "no sphere at (12, 0, 0)";
    EXPECT_GT(frame.Count({-12, 0, 0}, Green), 60) << "no text-mesh plate at (-12, 0, 0)";
    EXPECT_GT(frame.Count({0, -11, 0}, Blue), 60) << "no binary-mesh plate at (0, -11, 0)";
    EXPECT_EQ(frame.Count({0, -14, 0}, Blue, 3), 0) << "the position bias was not applied";
    EXPECT_EQ(frame.Count({0, 0, 0}, Red) + frame.Count({0, 0, 0}, Green), 0);
    if (::testing::Test::HasFailure())
        engine.Window(ctx)->writeContentsToFile("bodies.png");
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
    EXPECT_NE(testsupport::ReadFile("run.log").find(
                  "Warning!     Simobject <Plate>: text mesh file \"plate.txt\": triangles naming "
                  "vertices"),
              std::string::npos);
}

// An arrow turned by "Direction" with the length "VectorNorm", a line fan and a triangle fan
// with their vertex counts, and a trajectory trailing a point that moves along x at 1 m/s,
// whose "OutputPar" switches once the point is 10 m from where sampling began.
TEST(VisualDisplayView, ArrowFansAndTrajectory) {
    viewtest::ModelFolder folder("visual_lines_view");
    viewtest::VisEngine engine;
    std::string ring, disk;
    // Seen from above (z down) a ring that runs clockwise in x-y faces the camera.
    for (int i = 0; i < 8; ++i) {
        const double a = -i * std::acos(-1.0) / 4;
        ring += " Lines.InPos_" + std::to_string(i + 2) + "=\"" +
                std::to_string(-12 + 4 * std::cos(a)) + "," + std::to_string(12 + 4 * std::sin(a)) +
                ",0\"";
        disk += " Disk.InPos_" + std::to_string(i + 2) + "=\"" +
                std::to_string(12 + 4 * std::cos(a)) + "," + std::to_string(12 + 4 * std::sin(a)) +
                ",0\"";
    }
    const std::string objects =
        "<Lib LibName=\"base\" SimObject=\"Src/Clock\" Name=\"C\"/>"
        "<Lib LibName=\"base\" SimObject=\"Signal/Mux\" Name=\"P\" NumInput=\"2\" "
        "InPortWidth1=\"1\" InPortWidth2=\"2\"/>" +
        Bio("Visualization/VisualArrow", "Arrow",
            "InVectorNorm=\"1\" InDirection=\"1\" RenderColor=\"1,0,0,1\"") +
        Bio("Visualization/VisualDB", "Lines", "NumberOfNodes=\"9\" RenderColor=\"0,1,0,1\"") +
        Bio("Visualization/VisualDB", "Disk",
            "NumberOfNodes=\"9\" RenderType=\"1\" RenderColor=\"0,0,1,1\"") +
        Bio("Visualization/VisualTrajectory", "Path",
            "NumberOfPoints=\"5\" UpdateStepSize=\"1\" Output=\"1\" InputPar=\"0,1,10\" "
            "RenderColor=\"1,0,0,1\"");
    KvContext* ctx =
        engine.Start(Model("16", objects,
                           "Arrow.Position=\"0,0,0\" Arrow.Vector=\"0.5,0.5,3\" Arrow.Scale=\"2\" "
                           "Arrow.VectorNorm=\"4\" Arrow.Direction=\"-1.5707963267948966\" "
                           "Lines.InPos_1=\"-12,12,0\"" +
                               ring + " Disk.InPos_1=\"12,12,0\"" + disk +
                               " P.In1=\"C.SimTime\" P.In2=\"-8,0\" Path.Position=\"P.Out\""));
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, 0, 60, 0, -1.5));
    // Steps of 0.5 s, each followed by a frame. The run's own frames come at most once per
    // wall-clock millisecond, which a fast step can beat: each step draws its frame itself.
    for (int k = 0; k < 31; ++k) {
        ASSERT_TRUE(engine.Simulate(ctx, 0.5, 10));
        ASSERT_TRUE(engine.Render2(ctx, true));
    }
    const Frame frame(engine, ctx);
    // The arrow: from the origin along -y, 2 · 4 = 8 m long.
    EXPECT_GT(frame.Count({0, -5, 0}, Red, 3), 0) << "no arrow along -y";
    EXPECT_EQ(frame.Count({0, 5, 0}, Red, 3) + frame.Count({4, 4, 0}, Red, 3), 0);
    // A spoke of the line fan and the filled triangle fan.
    EXPECT_GT(frame.Count({-10, 12, 0}, Green, 3), 0) << "no line fan";
    EXPECT_EQ(frame.Count({-10.2f, 12.75f, 0}, Green, 1), 0) << "the line fan is filled";
    EXPECT_GT(frame.Count({13, 11, 0}, Blue, 2), 20) << "no triangle fan";
    // The last four seconds of the path, x from 11.5 to 15.5 at y = -8.
    EXPECT_GT(frame.Count({13.5, -8, 0}, Red, 3), 0) << "no trajectory where the point was";
    EXPECT_EQ(frame.Count({6, -8, 0}, Red, 3), 0) << "the trajectory is longer than its samples";
    // The line and triangle lists as the fan rules give them: 16 lines and 16 triangles.
    std::vector<size_t> vertexCounts;
    auto objects_ = engine.Root(ctx)->getSceneManager("main")->getMovableObjects("ManualObject");
    for (const auto& [name, object] : objects_) {
        auto* manual = static_cast<Ogre::ManualObject*>(object);
        if (manual->getSections().size() == 1)
            vertexCounts.push_back(
                manual->getSections()[0]->getRenderOperation()->vertexData->vertexCount);
    }
    EXPECT_NE(std::find(vertexCounts.begin(), vertexCounts.end(), 32u), vertexCounts.end());
    EXPECT_NE(std::find(vertexCounts.begin(), vertexCounts.end(), 48u), vertexCounts.end());
    EXPECT_NE(std::find(vertexCounts.begin(), vertexCounts.end(), 8u), vertexCounts.end());
    if (::testing::Test::HasFailure())
        engine.Window(ctx)->writeContentsToFile("lines.png");
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
    // Sampling began at 0.5 s, so the switch comes with the frame at 10.5 s.
    const auto column = ResultsColumn(testsupport::ReadFile("results.txt"), "Path", "OutputPar_0");
    ASSERT_FALSE(column.empty());
    for (const auto& [t, value] : column)
        EXPECT_EQ(value, t > 10.5 ? 1 : 0) << t;
}

// A box of quads with two "usemtl" parts, drawn in "ObjVesselColor" (with an unlit
// vertex-colour material) at its pose; a vessel whose OBJ file is missing shows the fallback
// hull instead.
TEST(VisualDisplayView, ObjVesselAndTheFallbackHull) {
    viewtest::ModelFolder folder("vessel_obj_view");
    testsupport::WriteFile("boat.obj", "v -3 -2 -1\nv 3 -2 -1\nv 3 2 -1\nv -3 2 -1\n"
                                       "v -3 -2 1\nv 3 -2 1\nv 3 2 1\nv -3 2 1\n"
                                       "o Boat\nusemtl Deck\nf 1 4 3 2\nusemtl Hull\n"
                                       "f 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    viewtest::VisEngine engine;
    const std::string objects =
        Bio("Visualization/VesselOBJ", "Boat",
            "ObjMeshFile=\"boat.obj\" ObjVesselColor=\"0,1,0,1\" Material=\"Simple/Dynamic\"") +
        Bio("Visualization/VesselOBJ", "Spare", "ObjMeshFile=\"missing.obj\"");
    KvContext* ctx = engine.Start(
        Model("1", objects,
              "Boat.Surge=\"12\" Boat.Sway=\"0\" Boat.Heave=\"0\" Boat.Pitch=\"0\" Boat.Roll=\"0\" "
              "Boat.Yaw=\"0\" Spare.Surge=\"0\" Spare.Sway=\"-14\" Spare.Heave=\"0\" "
              "Spare.Pitch=\"0\" Spare.Roll=\"0\" Spare.Yaw=\"0\""),
        -1, 4);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, 0, 60, 0, -1.5));
    ASSERT_TRUE(engine.Simulate(ctx, 1, 10));
    ASSERT_TRUE(engine.Render2(ctx, true));
    const Frame frame(engine, ctx);
    EXPECT_GT(frame.Count({12, 0, 0}, Green), 60) << "no green box at (12, 0, 0)";
    EXPECT_EQ(frame.Count({0, 0, 0}, Green), 0);
    auto drawn = [](const viewtest::Rgb& c) { return !viewtest::IsBackground(c); };
    EXPECT_GT(frame.Count({0, -14, 0}, drawn), 60) << "no fallback hull at (0, -14, 0)";
    EXPECT_EQ(frame.Count({0, 14, 0}, drawn), 0);
    if (::testing::Test::HasFailure())
        engine.Window(ctx)->writeContentsToFile("vessels.png");
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
    // The loader's account of the file in the log, at the debug level and a line each, with
    // the counts of each mesh (the quads cut in two).
    const std::string log = testsupport::UnwrappedText(testsupport::ReadFile("run.log"));
    for (const char* line :
         {"Debug:       Simobject <Boat>: OBJ file \"boat.obj\": mesh \"Boat_2\" of 4 face "
          "vertices and 2 triangles\n",
          "Debug:       Simobject <Boat>: OBJ file \"boat.obj\": mesh \"Boat\" of 20 face "
          "vertices and 10 triangles\n",
          "Debug:       Simobject <Boat>: OBJ file \"boat.obj\": 8 positions, 0 texture "
          "coordinates, 0 normals, 2 meshes, 12 triangles\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

// Mesh files that cannot be read end the run at its first step with the object and the
// file named: missing files, folders in their place, and an OBJ vertex that is not a number
// (which Ogre would abort on).
TEST(VisualDisplayView, UnreadableMeshFilesAreErrors) {
    viewtest::ModelFolder folder("visual_missing_mesh_view");
    std::filesystem::create_directory("folder.mesh");
    std::filesystem::create_directory("folder.txt");
    testsupport::WriteFile("nan.obj", "v 0 0 0\nv 1 0 0\nv nan nan nan\nf 1 2 3\n");
    struct Case {
        std::string object;
        std::string says;
        const char* connections = "Body.Position=\"0,0,0,0,0,0\"";
    };
    // Named as resolved, in the model's folder.
    const Case cases[] = {
        {Bio("Visualization/VisualBody", "Body", "BodyMeshFile=\"missing.txt\""),
         "Simobject <Body>: Text mesh file \"" + ShownPath("missing.txt") + "\": cannot be opened"},
        {Bio("Visualization/VisualBodyOGRE", "Body", "MeshFileName=\"missing\""),
         "Simobject <Body>: the mesh file \"" + ShownPath("missing.mesh") + "\" cannot be opened"},
        {Bio("Visualization/VisualBodyOGRE", "Body", "MeshFileName=\"folder\""),
         "Simobject <Body>: the mesh file \"folder.mesh\" is a folder, not a file"},
        {Bio("Visualization/VisualBody", "Body", "BodyMeshFile=\"folder.txt\""),
         "Simobject <Body>: Text mesh file \"folder.txt\": is a folder, not a file"},
        {Bio("Visualization/VesselOBJ", "Body", "ObjMeshFile=\"nan.obj\""),
         "Simobject <Body>: OBJ file \"nan.obj\", line 3: the number \"nan\" is not finite",
         "Body.Surge=\"0\" Body.Sway=\"0\" Body.Heave=\"0\" Body.Pitch=\"0\" Body.Roll=\"0\" "
         "Body.Yaw=\"0\""},
    };
    for (const Case& c : cases) {
        viewtest::VisEngine engine;
        KvContext* ctx = engine.Start(Model("1", c.object, c.connections));
        EXPECT_FALSE(engine.Simulate(ctx, 1, 10));
        EXPECT_NE(engine.Error(ctx).find(c.says), std::string::npos) << engine.Error(ctx);
        engine.StopSim(ctx);
        engine.FreeContext(ctx);
    }
}

} // namespace
