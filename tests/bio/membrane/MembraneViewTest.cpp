// Membranes drawn by the engine in a real window (an X display is needed), read back as
// pixels.
#include "CKvCamera.h"
#include "ShellFixture.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// One frame of a model drawn by the engine after one step, seen from the south (y to the
// right of the picture, z downwards), with the camera's matrices to find world points in it.
struct Frame {
    std::unique_ptr<viewtest::Screenshot> shot;
    Ogre::Matrix4 projection, view;

    // Pixels matching pred within half pixels of the world point p.
    template <class Pred>
    int Around(const Ogre::Vector3& p, int half, Pred pred) const {
        unsigned x = 0, y = 0;
        EXPECT_TRUE(viewtest::PixelOf(projection, view, *shot, p, x, y)) << p;
        const unsigned h = static_cast<unsigned>(half);
        EXPECT_TRUE(x >= h && y >= h && x + h < shot->Width() && y + h < shot->Height()) << p;
        return shot->CountIn(x - h, y - h, x + h + 1, y + h + 1, pred);
    }
    template <class Pred>
    int Count(Pred pred) const {
        return shot->CountIn(0, 0, shot->Width(), shot->Height(), pred);
    }
};

Frame Draw(const std::string& objects, const std::string& connections,
           const std::string& initialization = "") {
    viewtest::VisEngine engine;
    Frame frame;
    KvContext* ctx = engine.Start(
        "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:1:100,100\" STEPSIZE=\"0.001\"/>"
        "</INTEGRATION><OBJECTS>" +
        objects + "</OBJECTS><INTERCONNECTIONS>" + connections +
        "</INTERCONNECTIONS><INITIALIZATION>" + initialization + "</INITIALIZATION></Contents>");
    EXPECT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    EXPECT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, 0, 20, 0, 0));
    EXPECT_TRUE(engine.Simulate(ctx, 0.001, 10));
    EXPECT_TRUE(engine.Render2(ctx, true));
    frame.shot = std::make_unique<viewtest::Screenshot>(engine.Window(ctx));
    auto* camera = static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"));
    frame.projection = camera->GetOgreCamera()->getProjectionMatrix();
    frame.view = camera->GetOgreCamera()->getViewMatrix();
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
    return frame;
}

bool Blue(const viewtest::Rgb& c) {
    return c.b > c.r + 40 && c.b > c.g + 40;
}
bool Red(const viewtest::Rgb& c) {
    return c.r > c.g + 40 && c.r > c.b + 40;
}

// A panel in the y-z plane stretched along y by an amount that grows with y: the strain,
// and so the stress, is least at its left edge (y = -5) and largest at its right (y = 5).
// Its triangles run from blue to red across the picture.
TEST(MembraneView, StretchedPanelRunsFromBlueToRedByStress) {
    viewtest::ModelFolder folder("membrane_view");
    std::string connections = "<Connection M.Force=\"0,0,0\" M.BotInForceM=\"0,0,0\"";
    for (int j = 1; j <= 10; ++j)
        connections += " M.TopInPos" + std::to_string(j) + "=\"0,0,0\" M.TopInVel" +
                       std::to_string(j) + "=\"0,0,0\"";
    connections += "/>";
    // Nodes of the 11 x 6 grid, column c at y = -5 + c, row r at z = -2.5 + r; the
    // stretch moves y to y + 0.01 (y + 5)^2.
    std::string pos;
    char buffer[64];
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 11; ++c) {
            const double y = -5.0 + c;
            std::snprintf(buffer, sizeof buffer, "%s0,%.17g,%.17g", pos.empty() ? "" : ",",
                          y + 0.01 * (y + 5) * (y + 5), -2.5 + r);
            pos += buffer;
        }
    const Frame frame =
        Draw("<Lib LibName=\"dezEvu.dll\" SimObject=\"Membrane/ConstantStrainTriangle\" Name=\"M\" "
             "NED_TS=\"0,-5,-2.5\" NED_TE=\"0,5,-2.5\" NED_BS=\"0,-5,2.5\" MeshSize_R=\"1\" "
             "MeshSize_C=\"1\" Thickness=\"0.002\" Density=\"1140\" Youngs=\"1e8\" "
             "Poissons=\"0.3\" Damping=\"0,0,0\"/>",
             connections, "<InitialCondition M.Pos=\"" + pos + "\"/>");
    EXPECT_GT(frame.Around({0, -4.5f, 0}, 8, Blue), 100)
        << "the least stressed triangles are not blue";
    EXPECT_EQ(frame.Around({0, -4.5f, 0}, 8, Red), 0);
    EXPECT_GT(frame.Around({0, 5.4f, 0}, 8, Red), 100) << "the most stressed triangles are not red";
    EXPECT_EQ(frame.Around({0, 5.4f, 0}, 8, Blue), 0);
}

// A ring net in the air (no weight, no loads) facing the camera, its top ring pulled up by
// 0.2 m: with render type 1 its ring lines are grey over a surface coloured by stress, the
// stretched top band red (its stress beyond "YieldStrength") and the rest blue; with
// render type 2 only the lines show, in the render colour.
TEST(MembraneView, ShellDrawsRingLinesAndAStressColouredSurface) {
    shelltest::Mesh mesh;
    const int R = 16, rings = 4;
    for (int r = 0; r < rings; ++r)
        for (int j = 0; j < R; ++j) {
            const double a = 2 * M_PI * j / R;
            mesh.nodes.push_back({3 * std::cos(a), 3 * std::sin(a), -3.0 + 2.0 * r});
        }
    for (int r = 0; r + 1 < rings; ++r)
        for (int j = 0; j < R; ++j) {
            const int a = r * R + j, b = r * R + (j + 1) % R;
            mesh.triangles.push_back({a, b, b + R});
            mesh.triangles.push_back({a, b + R, a + R});
        }
    std::map<int, Eigen::Vector3d> pulled;
    for (int j = 0; j < R; ++j) {
        mesh.top.push_back(j);
        pulled[j] = mesh.nodes[size_t(j)] - Eigen::Vector3d(0, 0, 0.2);
    }
    mesh.bottomNode = R * rings - 1;
    struct Case {
        int renderType;
        bool surface;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.renderType);
        viewtest::ModelFolder folder("shell_view");
        shelltest::WriteFiles(mesh);
        const Frame frame = Draw(
            shelltest::Shell("Shape=\"Plate\" Thickness=\"0.01\" Density=\"1000\" Youngs=\"1e6\" "
                             "Poissons=\"0.3\" NetSolidity=\"0\" RenderMeshNumber=\"16\" "
                             "YieldStrength=\"1e5\" RenderColor=\"1,0.8,0,1\" RenderType=\"" +
                             std::to_string(c.renderType) + "\""),
            shelltest::Connections(mesh, {}, pulled));
        auto grey = [](const viewtest::Rgb& p) {
            return std::abs(p.r - 128) < 12 && std::abs(p.g - 128) < 12 && std::abs(p.b - 128) < 12;
        };
        auto orange = [](const viewtest::Rgb& p) { return p.r > 200 && p.g > 150 && p.b < 60; };
        if (c.surface) {
            EXPECT_GT(frame.Count(Blue), 2000) << "no surface";
            EXPECT_GT(frame.Around({-3, 0.3f, -2.2f}, 5, Red), 60)
                << "the stretched band is not red";
            EXPECT_GT(frame.Around({-3, 0.3f, 1.0f}, 5, Blue), 60)
                << "the unstressed bands are not blue";
            EXPECT_GT(frame.Count(grey), 50) << "no grey ring lines";
        } else {
            EXPECT_EQ(frame.Count(Blue), 0) << "a surface was drawn";
            EXPECT_GT(frame.Count(orange), 50) << "no ring lines in the render colour";
        }
    }
}

} // namespace
