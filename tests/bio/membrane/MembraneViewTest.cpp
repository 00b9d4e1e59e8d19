// Membranes drawn by the engine in a real window (an X display is needed), read back as
// pixels.
#include "CKvCamera.h"
#include "ShellFixture.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

struct Projector {
    Ogre::Camera* camera;
    unsigned width, height;
    bool At(const Ogre::Vector3& p, unsigned& x, unsigned& y) const {
        const Ogre::Vector3 ndc = camera->getProjectionMatrix() * (camera->getViewMatrix() * p);
        x = static_cast<unsigned>((ndc.x + 1) / 2 * width);
        y = static_cast<unsigned>((1 - ndc.y) / 2 * height);
        return x < width && y < height;
    }
};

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
    viewtest::VisEngine engine;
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
    const std::string model =
        "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:1:100,100\" STEPSIZE=\"0.001\"/>"
        "</INTEGRATION><OBJECTS><Lib LibName=\"dezEvu.dll\" "
        "SimObject=\"Membrane/ConstantStrainTriangle\" Name=\"M\" NED_TS=\"0,-5,-2.5\" "
        "NED_TE=\"0,5,-2.5\" NED_BS=\"0,-5,2.5\" MeshSize_R=\"1\" MeshSize_C=\"1\" "
        "Thickness=\"0.002\" Density=\"1140\" Youngs=\"1e8\" Poissons=\"0.3\" "
        "Damping=\"0,0,0\"/></OBJECTS><INTERCONNECTIONS>" +
        connections + "</INTERCONNECTIONS><INITIALIZATION><InitialCondition M.Pos=\"" + pos +
        "\"/></INITIALIZATION></Contents>";
    KvContext* ctx = engine.Start(model);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.frameRate(ctx, 1e6);
    ASSERT_TRUE(engine.camera(ctx, 0, 0, 0, 20, 0, 0));
    ASSERT_TRUE(engine.simulate(ctx, 0.001, 10));
    ASSERT_TRUE(engine.render2(ctx, true));
    const viewtest::Screenshot shot(engine.Window(ctx));
    auto* camera = static_cast<CKvCamera*>(engine.objectPtr(ctx, "CKvCamera"));
    const Projector project{camera->GetOgreCamera(), shot.Width(), shot.Height()};
    auto count = [&](const Ogre::Vector3& p, auto pred) {
        unsigned x = 0, y = 0;
        EXPECT_TRUE(project.At(p, x, y)) << p;
        return shot.CountIn(x - 8, y - 8, x + 9, y + 9, pred);
    };
    EXPECT_GT(count({0, -4.5f, 0}, Blue), 100) << "the least stressed triangles are not blue";
    EXPECT_EQ(count({0, -4.5f, 0}, Red), 0);
    EXPECT_GT(count({0, 5.4f, 0}, Red), 100) << "the most stressed triangles are not red";
    EXPECT_EQ(count({0, 5.4f, 0}, Blue), 0);
    EXPECT_FALSE(engine.stop(ctx)) << engine.Error(ctx);
    engine.release(ctx);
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
        viewtest::VisEngine engine;
        const std::string model =
            "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:1:100,100\" STEPSIZE=\"0.001\"/>"
            "</INTEGRATION><OBJECTS>" +
            shelltest::Shell("Shape=\"Plate\" Thickness=\"0.01\" Density=\"1000\" Youngs=\"1e6\" "
                             "Poissons=\"0.3\" NetSolidity=\"0\" RenderMeshNumber=\"16\" "
                             "YieldStrength=\"1e5\" "
                             "RenderColor=\"1,0.8,0,1\" RenderType=\"" +
                             std::to_string(c.renderType) + "\"") +
            "</OBJECTS><INTERCONNECTIONS>" + shelltest::Connections(mesh, {}, pulled) +
            "</INTERCONNECTIONS><INITIALIZATION/></Contents>";
        KvContext* ctx = engine.Start(model);
        ASSERT_EQ(engine.Error(ctx), "");
        engine.frameRate(ctx, 1e6);
        ASSERT_TRUE(engine.camera(ctx, 0, 0, 0, 20, 0, 0));
        ASSERT_TRUE(engine.simulate(ctx, 0.001, 10));
        ASSERT_TRUE(engine.render2(ctx, true));
        const viewtest::Screenshot shot(engine.Window(ctx));
        auto grey = [](const viewtest::Rgb& p) {
            return std::abs(p.r - 128) < 12 && std::abs(p.g - 128) < 12 && std::abs(p.b - 128) < 12;
        };
        auto orange = [](const viewtest::Rgb& p) { return p.r > 200 && p.g > 150 && p.b < 60; };
        const unsigned w = shot.Width(), h = shot.Height();
        const int blue = shot.CountIn(0, 0, w, h, Blue);
        auto* camera = static_cast<CKvCamera*>(engine.objectPtr(ctx, "CKvCamera"));
        const Projector project{camera->GetOgreCamera(), w, h};
        auto around = [&](const Ogre::Vector3& p, auto pred) {
            unsigned x = 0, y = 0;
            EXPECT_TRUE(project.At(p, x, y)) << p;
            return shot.CountIn(x - 5, y - 5, x + 6, y + 6, pred);
        };
        if (c.surface) {
            EXPECT_GT(blue, 2000) << "no surface";
            EXPECT_GT(around({-3, 0.3f, -2.2f}, Red), 60) << "the stretched band is not red";
            EXPECT_GT(around({-3, 0.3f, 1.0f}, Blue), 60) << "the unstressed bands are not blue";
            EXPECT_GT(shot.CountIn(0, 0, w, h, grey), 50) << "no grey ring lines";
        } else {
            EXPECT_EQ(blue, 0) << "a surface was drawn";
            EXPECT_GT(shot.CountIn(0, 0, w, h, orange), 50) << "no ring lines in the render colour";
        }
        EXPECT_FALSE(engine.stop(ctx)) << engine.Error(ctx);
        engine.release(ctx);
    }
}

} // namespace
