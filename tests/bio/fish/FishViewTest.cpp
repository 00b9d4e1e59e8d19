// The fish-farm objects drawn by the engine's view (an X display is needed), found by
// hiding them and looking for the pixels that change.
#include "CKvCamera.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <Ogre.h>
#include <algorithm>
#include <chrono>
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
        return ndc.z < 1 && x < width && y < height;
    }
};

// Pixels that differ between two frames in the square of half-width h around (x, y).
int Changed(const viewtest::Screenshot& a, const viewtest::Screenshot& b, unsigned x, unsigned y,
            unsigned h) {
    int n = 0;
    for (unsigned v = y > h ? y - h : 0; v < std::min(y + h, a.Height()); ++v)
        for (unsigned u = x > h ? x - h : 0; u < std::min(x + h, a.Width()); ++u) {
            const viewtest::Rgb p = a.At(u, v), q = b.At(u, v);
            n += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
        }
    return n;
}

// Frames in real time, so that the particle systems emit.
void RenderFor(viewtest::VisEngine& engine, KvContext* ctx, int milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds))
        ASSERT_TRUE(engine.render2(ctx, true));
}

// Feed spread round the middle of a field of 16 x 16 x 6 cells of 1 m: the pellets show
// where the feed is, and nowhere else.
TEST(FishView, PelletsShowWhereTheFeedIs) {
    viewtest::ModelFolder folder("fish_pellets_view");
    viewtest::VisEngine engine;
    const std::string model =
        "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:1:100,100\" STEPSIZE=\"0.125\" "
        "INTEGRATORMETHOD=\"0\"/></INTEGRATION><OBJECTS>"
        "<Lib LibName=\"dezEvu.dll\" SimObject=\"Particles/PelletField\" Name=\"Feed\" "
        "numThreads=\"2\" dx=\"1\" imax=\"16\" jmax=\"16\" kmax=\"6\" feedingLevel=\"1\" "
        "diffKappaXY=\"0\" diffKappaZ=\"0\" cageRad=\"6\" cageCylDepth=\"4\" cageTotDepth=\"6\" "
        "feederCenterX=\"8\" feederCenterY=\"8\" feederType=\"0\" feederTilt=\"1\" "
        "feederAirSpeed=\"15\" feederAngle=\"0\" pelletWeight=\"0.05\" sinkingSpeed=\"0\" "
        "feedingRate=\"40\" visParticleSize=\"0.4\" visParticleMultiplier=\"20\" "
        "visSinkingSpeedMultiplier=\"1\" visParticleTimeToLive=\"3\" visParticleColor=\"ffff00\" "
        "visParticleFadeRate=\"0\" visParticleQuota=\"20000\" visAngleSpread=\"0.2\"/>"
        "</OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>";
    KvContext* ctx = engine.Start(model);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.frameRate(ctx, 1e6);
    ASSERT_TRUE(engine.simulate(ctx, 3, 60));
    Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");
    // Looking down on the feeding layer from above the surface.
    ASSERT_TRUE(engine.camera(ctx, 0, 0, 1.5, 30, 0.3, 1.2));
    RenderFor(engine, ctx, 1500);
    const viewtest::Screenshot shown(engine.Window(ctx));
    scene->getParticleSystem("FeedCloud")->setVisible(false);
    ASSERT_TRUE(engine.render2(ctx, true));
    const viewtest::Screenshot hidden(engine.Window(ctx));

    auto* camera = static_cast<CKvCamera*>(engine.objectPtr(ctx, "CKvCamera"));
    const Projector project{camera->GetOgreCamera(), shown.Width(), shown.Height()};
    unsigned x = 0, y = 0;
    // The spreader throws the feed a few metres round the feeder at the grid's centre.
    ASSERT_TRUE(project.At(Ogre::Vector3(0, 0, 1.5), x, y));
    EXPECT_GT(Changed(shown, hidden, x, y, 120), 200);
    // A corner of the frame far from the grid shows nothing of it.
    EXPECT_EQ(Changed(shown, hidden, 20, 20, 15), 0);
    if (HasFailure())
        engine.Window(ctx)->writeContentsToFile("fish_pellets.png");
    EXPECT_FALSE(engine.stop(ctx)) << engine.Error(ctx);
    engine.release(ctx);
}

} // namespace
