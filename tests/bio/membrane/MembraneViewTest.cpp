// Membranes drawn by the engine in a real window (an X display is needed), read back as
// pixels.
#include "CKvCamera.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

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

} // namespace
