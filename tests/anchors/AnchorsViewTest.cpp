// A fluke anchor drawn by the engine's view (an X display is needed): it replaces the
// engine's light without a duplicate name and shows where its states put it.
#include "CKvCamera.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <Ogre.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(AnchorView, FlukeAnchorReplacesTheLightAndShowsAtItsState) {
    viewtest::ModelFolder folder("fluke_view");
    viewtest::VisEngine engine;
    const std::string model = R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.1:10,10"
 STEPSIZE="0.001"/></INTEGRATION><OBJECTS>
<Lib LibName="base" SimObject="DefaultEnvironment" Name="Sea" Seadepth="40"/>
<Lib LibName="base" SimObject="FlukeAnchor" Name="F" MaterialRho="7850" ShankLength="3"
 ShankDiameter="0.2" ShankThickness="0.02" FlukeWidth="2" FlukeSideLength="1.5"
 FlukePointLength="2.2" FlukeThickness="0.04" ShankFlukeAngle="0.6"/>
</OBJECTS><INTERCONNECTIONS><Connection F.Force="0,0,0"/></INTERCONNECTIONS>
<INITIALIZATION><InitialCondition F.Position="0,0,5" F.Velocity="0,0,0" F.Theta="1,0,0,0"
 F.Omega="0,0,0"/></INITIALIZATION></Contents>)";
    KvContext* ctx = engine.Start(model);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");
    ASSERT_TRUE(scene->hasLight("pointlight"));
    EXPECT_EQ(scene->getLight("pointlight")->getParentSceneNode()->getPosition(),
              Ogre::Vector3(-4, 5, 0));
    // Looking down on the anchor from the south-west.
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, 0, -1.2, 6, 10, 0.6, 0.5));
    ASSERT_TRUE(engine.Simulate(ctx, 0.1, 10));
    ASSERT_TRUE(engine.Render2(ctx, true));
    const viewtest::Screenshot shot(engine.Window(ctx));
    auto* camera = static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"));
    const Ogre::Vector3 p = scene->getSceneNode("FFollowNode")->getPosition();
    auto drawn = [&](const Ogre::Vector3& at, int half) {
        unsigned x = 0, y = 0;
        EXPECT_TRUE(viewtest::PixelOf(camera->GetOgreCamera(), shot, at, x, y)) << at;
        const unsigned h = static_cast<unsigned>(half);
        return shot.CountIn(x - h, y - h, x + h + 1, y + h + 1,
                            [](const viewtest::Rgb& c) { return !viewtest::IsBackground(c); });
    };
    // The middle of the shank and of the fluke plate, and nothing far to the side.
    EXPECT_GT(drawn(p + Ogre::Vector3(0, -1.24f, 0.85f), 3), 20) << "no shank";
    EXPECT_GT(drawn(p + Ogre::Vector3(0, -1.6f, 1.69f), 6), 60) << "no fluke";
    EXPECT_EQ(drawn(p + Ogre::Vector3(0, 4, -3), 6), 0) << "drawn where nothing is";
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
    const std::string log = testsupport::ReadFile("ogre.log");
    EXPECT_EQ(log.find("already exists"), std::string::npos);
    EXPECT_EQ(log.find("OGRE EXCEPTION"), std::string::npos);
}

} // namespace
