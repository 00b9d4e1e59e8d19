// The trawl example drawn by the engine's view (an X display is needed): the vessel and
// both doors show in the frame, found by hiding them and looking for the pixels that change.
#include "CKvCamera.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <Ogre.h>
#include <algorithm>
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

TEST(FisheryView, ExampleVesselAndDoorsAppear) {
    viewtest::ModelFolder folder("fishery_example_view");
    viewtest::VisEngine engine;
    const std::string model =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/fishery/trawl_doors.xml");
    KvContext* ctx = engine.Start(model);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.frameRate(ctx, 1e6);
    ASSERT_TRUE(engine.simulate(ctx, 20, 60));
    Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");
    const char* nodes[] = {"ShipFollowNode", "PortDoorFollowNode", "StbDoorFollowNode"};
    Ogre::Vector3 centre = Ogre::Vector3::ZERO;
    for (const char* n : nodes)
        centre += scene->getSceneNode(n)->_getDerivedPosition() / 3;
    // From behind the vessel's port quarter, looking down on the gear.
    ASSERT_TRUE(engine.camera(ctx, centre.x, centre.y, centre.z, 160, 2.4, 0.5));
    ASSERT_TRUE(engine.render2(ctx, true));
    const viewtest::Screenshot shown(engine.Window(ctx));
    for (const char* n : nodes)
        scene->getSceneNode(n)->setVisible(false);
    ASSERT_TRUE(engine.render2(ctx, true));
    const viewtest::Screenshot hidden(engine.Window(ctx));

    auto* camera = static_cast<CKvCamera*>(engine.objectPtr(ctx, "CKvCamera"));
    const Projector project{camera->GetOgreCamera(), shown.Width(), shown.Height()};
    for (const char* n : nodes) {
        SCOPED_TRACE(n);
        unsigned x = 0, y = 0;
        ASSERT_TRUE(project.At(scene->getSceneNode(n)->_getDerivedPosition(), x, y));
        int changed = 0;
        const unsigned h = 40;
        for (unsigned v = y > h ? y - h : 0; v < std::min(y + h, shown.Height()); ++v)
            for (unsigned u = x > h ? x - h : 0; u < std::min(x + h, shown.Width()); ++u) {
                const viewtest::Rgb a = shown.At(u, v), b = hidden.At(u, v);
                changed += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
            }
        EXPECT_GT(changed, 30);
    }
    if (HasFailure())
        engine.Window(ctx)->writeContentsToFile("fishery_example.png");
    EXPECT_FALSE(engine.stop(ctx)) << engine.Error(ctx);
    engine.release(ctx);
}

} // namespace
