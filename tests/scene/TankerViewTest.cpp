// The tanker drawn by the engine's view (an X display is needed): its hull from the scene
// file shows where its states put it, along its heading.
#include "CKvCamera.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <Ogre.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(TankerView, HullShowsAtTheShipsPoseAlongItsHeading) {
    viewtest::ModelFolder folder("tanker_view");
    viewtest::VisEngine engine;
    // Heading pi/2: the bow points along +y.
    const std::string model = R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.1:10,10"
 STEPSIZE="0.1"/></INTEGRATION><OBJECTS>
<Lib LibName="base" SimObject="Vessels/Tanker" Name="Ship" ModelType="bernica" RudderType="medium"/>
</OBJECTS><INTERCONNECTIONS><Connection Ship.Force="0,0,0" Ship.Torque="0,0,0" Ship.Engine="0"
 Ship.Rudder="0"/></INTERCONNECTIONS>
<INITIALIZATION><InitialCondition Ship.Position="500,300,0" Ship.Velocity="0,0,0"
 Ship.Rotation="0,0,1.5707963" Ship.Omega="0,0,0" Ship.EngineRPM="0" Ship.RudderAngle="0"/>
</INITIALIZATION></Contents>)";
    KvContext* ctx = engine.Start(model);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, 500, 300, 0, 900, 0.0, 0.6));
    ASSERT_TRUE(engine.Simulate(ctx, 0.1, 10));
    ASSERT_TRUE(engine.Render2(ctx, true));
    const viewtest::Screenshot shot(engine.Window(ctx));
    auto* camera = static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"));
    auto drawn = [&](const Ogre::Vector3& at) {
        unsigned x = 0, y = 0;
        EXPECT_TRUE(viewtest::PixelOf(camera->GetOgreCamera(), shot, at, x, y)) << at;
        return shot.CountIn(x - 4, y - 4, x + 5, y + 5,
                            [](const viewtest::Rgb& c) { return !viewtest::IsBackground(c); });
    };
    // Amidships and near the bow (along +y) the hull; abeam of it (along +x) nothing.
    EXPECT_GT(drawn({500, 300, 0}), 40) << "no hull amidships";
    EXPECT_GT(drawn({500, 420, 0}), 40) << "no hull forward";
    EXPECT_EQ(drawn({650, 300, 0}), 0) << "hull across its heading";
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
    const std::string log = testsupport::ReadFile("ogre.log");
    EXPECT_EQ(log.find("[DotSceneLoader] Error"), std::string::npos);
}

} // namespace
