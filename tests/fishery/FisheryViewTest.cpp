// The trawl example drawn by the engine's view (an X display is needed): the vessel and
// both doors show in the frame, found by hiding them and looking for the pixels that change.
#include "CKvCamera.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <Ogre.h>
#include <OgreOverlayElement.h>
#include <OgreOverlayManager.h>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

TEST(FisheryView, ExampleVesselAndDoorsAppear) {
    viewtest::ModelFolder folder("fishery_example_view");
    viewtest::VisEngine engine;
    const std::string model =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/fishery/trawl_doors.xml");
    KvContext* ctx = engine.Start(model);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 2);
    ASSERT_TRUE(engine.Simulate(ctx, 10, 60));
    Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");
    const char* nodes[] = {"ShipFollowNode", "PortDoorFollowNode", "StbDoorFollowNode"};
    Ogre::Vector3 centre = Ogre::Vector3::ZERO;
    for (const char* n : nodes)
        centre += scene->getSceneNode(n)->_getDerivedPosition() / 3;
    // From behind the vessel's port quarter, looking down on the gear. Frames without an
    // update: in one the example's camera object would take the camera back to the vessel.
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, centre.x, centre.y, centre.z, 160, 2.4, 0.5));
    ASSERT_TRUE(engine.Render2(ctx, false));
    const viewtest::Screenshot shown(engine.Window(ctx));
    for (const char* n : nodes)
        scene->getSceneNode(n)->setVisible(false);
    ASSERT_TRUE(engine.Render2(ctx, false));
    const viewtest::Screenshot hidden(engine.Window(ctx));

    auto* camera = static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"));
    for (const char* n : nodes) {
        SCOPED_TRACE(n);
        unsigned x = 0, y = 0;
        ASSERT_TRUE(viewtest::PixelOf(camera->GetOgreCamera(), shown,
                                      scene->getSceneNode(n)->_getDerivedPosition(), x, y));
        EXPECT_GT(viewtest::ChangedAround(shown, hidden, x, y, 40), 30);
    }
    if (HasFailure())
        engine.Window(ctx)->writeContentsToFile("fishery_example.png");
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
}

} // namespace

namespace {

// Two foil doors ploughing the bed of the basic environment, one with its foil drawn in
// (ratio 0) and one with it out (ratio 1): the bed cloud shows beside each, and each foil
// plate sits where its ratio puts it.
TEST(FisheryView, BedCloudAndFoilPlate) {
    viewtest::ModelFolder folder("fishery_cloud_view");
    viewtest::VisEngine engine;
    std::string doors;
    for (const char* d : {"FoilIn", "FoilOut"})
        doors += "<Lib LibName=\"vuderezOzu.dll\" SimObject=\"Trawl/TrawlDoorAddedFoil\" Name=\"" +
                 std::string(d) +
                 "\" Mass=\"1500\" Area=\"6\" Curvature=\"0.4\" IsPort=\"0\" "
                 "WarpPos=\"0.3,0.2,0\" UBPos=\"-0.6,0.1,-0.9\" LBPos=\"-0.6,0.1,0.9\" "
                 "COG=\"0,0,0.3\" FoilHydro_Aoa=\"-1,1\" FoilHydro_CL=\"0,1\" "
                 "FoilHydro_CD=\"0.1,0.1\" FoilHydro_IsVertical=\"1\" FoilHydro_Cord=\"1\" "
                 "FoilHydro_Span=\"1.5\"/>";
    const std::string model =
        "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.1:100,100\" STEPSIZE=\"0.005\" "
        "FILEOUTPUT=\"objects:states\"/>"
        "</INTEGRATION><OBJECTS><Lib LibName=\"base\" SimObject=\"Environment/Basic\" "
        "Name=\"Sea\" MeanDepth=\"30\" BottomRoughness=\"0\"/>" +
        doors +
        "</OBJECTS><INTERCONNECTIONS><Connection Sea.CurrentVel=\"0,0,0\"/>"
        "<Connection FoilIn.Force1=\"4000,0,0\" FoilIn.Force2=\"0,0,0\" FoilIn.Force3=\"0,0,0\" "
        "FoilIn.FoilRelativeAoa=\"0\" FoilIn.FoilExposedAreaRatio=\"0\" "
        "FoilIn.FoilRelPosition=\"0,0,1.4\"/>"
        "<Connection FoilOut.Force1=\"4000,0,0\" FoilOut.Force2=\"0,0,0\" "
        "FoilOut.Force3=\"0,0,0\" FoilOut.FoilRelativeAoa=\"0\" "
        "FoilOut.FoilExposedAreaRatio=\"1\" FoilOut.FoilRelPosition=\"0,0,1.4\"/>"
        "</INTERCONNECTIONS><INITIALIZATION>"
        "<InitialCondition FoilIn.Pos=\"0,-8,28.8\" FoilIn.LocalVel=\"1.5,0,0\"/>"
        "<InitialCondition FoilOut.Pos=\"0,8,28.8\" FoilOut.LocalVel=\"1.5,0,0\"/>"
        "</INITIALIZATION></Contents>";
    KvContext* ctx = engine.Start(model);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    // The frame ticks are process-wide and were last set a period of an earlier test's
    // 2 frames per second ahead: the frames of this run fall due once that has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(engine.Simulate(ctx, 0.1, 10));
    Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");

    // The foil node undoes the door's scale: its offset in the door frame is
    // FoilRelPosition - (0, sin 0.2 r span, r span).
    for (const auto& [door, ratio] :
         {std::pair<const char*, double>{"FoilIn", 0.0}, {"FoilOut", 1.0}}) {
        SCOPED_TRACE(door);
        Ogre::SceneNode* doorNode = scene->getSceneNode(std::string(door) + "FollowNode");
        const Ogre::Vector3 offset =
            scene->getSceneNode(std::string(door) + "FoilNode")->getPosition() *
            doorNode->getScale();
        EXPECT_NEAR(offset.x, 0, 1e-5);
        EXPECT_NEAR(offset.y, -std::sin(0.2) * ratio * 1.5, 1e-5);
        EXPECT_NEAR(offset.z, 1.4 - 1.5 * ratio, 1e-5);
    }

    const Ogre::Vector3 centre = (scene->getSceneNode("FoilInFollowNode")->_getDerivedPosition() +
                                  scene->getSceneNode("FoilOutFollowNode")->_getDerivedPosition()) /
                                 2;
    // From the side and a little above, under the surface.
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, centre.x, centre.y, centre.z, 30, -1.57, 0.25));
    // Particles are emitted as frames pass in real time: a second and a half of frames.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500))
        ASSERT_TRUE(engine.Render2(ctx, true));
    const viewtest::Screenshot shown(engine.Window(ctx));
    auto* camera = static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"));

    const struct {
        std::string node;
        unsigned half;
    } parts[] = {{"FoilInParticle", 60},
                 {"FoilOutParticle", 60},
                 {"FoilInFoilNode", 25},
                 {"FoilOutFoilNode", 25}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.node);
        Ogre::SceneNode* node = scene->getSceneNode(part.node);
        unsigned x = 0, y = 0;
        ASSERT_TRUE(
            viewtest::PixelOf(camera->GetOgreCamera(), shown, node->_getDerivedPosition(), x, y));
        node->setVisible(false);
        ASSERT_TRUE(engine.Render2(ctx, true));
        const viewtest::Screenshot hidden(engine.Window(ctx));
        node->setVisible(true);
        EXPECT_GT(viewtest::ChangedAround(shown, hidden, x, y, part.half), 20);
    }
    if (HasFailure())
        engine.Window(ctx)->writeContentsToFile("fishery_cloud.png");
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
}

} // namespace

namespace {

// The values display's black text in its box, and a value format that fmt rejects
// stopping the model with an error instead of a crash.
TEST(FisheryView, ValuesDisplayShowsItsText) {
    viewtest::ModelFolder folder("fishery_values_view");
    viewtest::VisEngine engine;
    auto model = [](const std::string& format) {
        return "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.1:100,100\" STEPSIZE=\"0.05\"/>"
               "</INTEGRATION><OBJECTS><Lib LibName=\"vuderezOzu.dll\" "
               "SimObject=\"Trawl/ValuesDisplay\" Name=\"Show\" DisplayBox=\"0.4,0.5,0.5,0.3\" "
               "Signal1=\"1,Tension,{:" +
               format +
               "},kN\" Signal2=\"1,Speed,{:.1f},kn\"/></OBJECTS><INTERCONNECTIONS>"
               "<Connection Show.In1=\"12.5\" Show.In2=\"3.5\"/></INTERCONNECTIONS>"
               "<INITIALIZATION/></Contents>";
    };
    {
        KvContext* ctx = engine.Start(model(".2f"));
        ASSERT_EQ(engine.Error(ctx), "");
        ASSERT_TRUE(engine.Simulate(ctx, 0.2, 10));
        ASSERT_TRUE(engine.Render2(ctx, true));
        const viewtest::Screenshot shot(engine.Window(ctx));
        auto dark = [](const viewtest::Rgb& c) { return c.r < 40 && c.g < 40 && c.b < 40; };
        const unsigned w = shot.Width(), h = shot.Height();
        EXPECT_GT(shot.CountIn(w * 4 / 10, h / 2, w * 9 / 10, h * 8 / 10, dark), 100);
        EXPECT_EQ(shot.CountIn(0, h / 4, w * 4 / 10 - 2, h, dark), 0) << "text outside its box";
        if (HasFailure())
            engine.Window(ctx)->writeContentsToFile("fishery_values.png");
        EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
        engine.FreeContext(ctx);
    }
    {
        KvContext* ctx = engine.Start(model("q"));
        EXPECT_NE(engine.Error(ctx).find("Simobject <Show>, Parameter <Signal1>: the value format"),
                  std::string::npos)
            << engine.Error(ctx);
        EXPECT_FALSE(engine.Simulate(ctx, 0.2, 10));
        engine.StopSim(ctx);
        engine.FreeContext(ctx);
    }
}

} // namespace

namespace {

// The Y network example: its tubes and end spheres show (pixels change when they are
// hidden), and the cables move between frames as the network settles.
TEST(FisheryView, CableNetworkTubesAppearAndMove) {
    viewtest::ModelFolder folder("fishery_network_view");
    const std::string examples = testsupport::SourceDir() + "/examples/fishery/";
    testsupport::WriteFile("y_cables.xml", testsupport::ReadFile(examples + "y_cables.xml"));
    viewtest::VisEngine engine;
    KvContext* ctx = engine.Start(testsupport::ReadFile(examples + "y_network.xml"));
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, 20, 60, -1.57, 0.1));
    ASSERT_TRUE(engine.Simulate(ctx, 0.3, 30));
    ASSERT_TRUE(engine.Render2(ctx, true));
    const viewtest::Screenshot early(engine.Window(ctx));
    ASSERT_TRUE(engine.Simulate(ctx, 2.0, 30));
    ASSERT_TRUE(engine.Render2(ctx, true));
    const viewtest::Screenshot later(engine.Window(ctx));
    Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");
    for (const char* cable : {"YEl1", "YEl2", "YEl3"}) {
        scene->getManualObject(cable)->setVisible(false);
        for (int e = 0; e < 2; ++e)
            scene->getEntity(std::string(cable) + "Entity" + std::to_string(e))->setVisible(false);
    }
    ASSERT_TRUE(engine.Render2(ctx, true));
    const viewtest::Screenshot hidden(engine.Window(ctx));
    const unsigned w = later.Width(), h = later.Height();
    EXPECT_GT(viewtest::ChangedAround(later, hidden, w / 2, h / 2, std::min(w, h) / 2), 500)
        << "no tubes drawn";
    EXPECT_GT(viewtest::ChangedAround(early, later, w / 2, h / 2, std::min(w, h) / 2), 100)
        << "no motion";
    if (HasFailure())
        engine.Window(ctx)->writeContentsToFile("fishery_network.png");
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
}

} // namespace

namespace {

// The purse-seine example after the set has begun: the operation's text on the view, and
// the released buoy standing upright at the surface with its flag above the float.
TEST(FisheryView, SeineOverlayAndBuoy) {
    viewtest::ModelFolder folder("fishery_seine_view");
    const std::string examples = testsupport::SourceDir() + "/examples/fishery/";
    testsupport::WriteFile("seine_net.xml", testsupport::ReadFile(examples + "seine_net.xml"));
    viewtest::VisEngine engine;
    KvContext* ctx = engine.Start(testsupport::ReadFile(examples + "purse_seine.xml"));
    ASSERT_EQ(engine.Error(ctx), "");
    // Few frames while it runs: the set is what matters, not the frames on the way.
    engine.SetFrameRate(ctx, 2);
    ASSERT_TRUE(engine.Simulate(ctx, 12, 60));
    ASSERT_TRUE(engine.Render2(ctx, true));
    Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");
    Ogre::SceneNode* buoy = scene->getSceneNode("BuoyFollowNode");
    ASSERT_TRUE(buoy->getAttachedObject(0)->isVisible());
    const Ogre::Vector3 at = buoy->_getDerivedPosition();
    EXPECT_NEAR(at.z, 0, 1e-6);
    // The vessel is still close by: out of the picture, so that it hides nothing.
    scene->getSceneNode("VesselFollowNode")->setVisible(false);
    // Frames without an update from here: in one the example's camera object would take the
    // camera back to the vessel.
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, at.x, at.y, at.z - 1, 8, 0.3, 0.05));
    ASSERT_TRUE(engine.Render2(ctx, false));
    const viewtest::Screenshot shot(engine.Window(ctx));
    auto* camera = static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"));
    unsigned bx = 0, by = 0;
    ASSERT_TRUE(viewtest::PixelOf(camera->GetOgreCamera(), shot, at, bx, by));
    // The flag is yellow and above the float's centre on the screen (z is down).
    double flagY = 0;
    int flag = 0;
    for (unsigned y = 0; y < shot.Height(); ++y)
        for (unsigned x = 0; x < shot.Width(); ++x) {
            const viewtest::Rgb c = shot.At(x, y);
            if (c.r > 200 && c.g > 170 && c.b < 90) {
                ++flag;
                flagY += y;
            }
        }
    EXPECT_GT(flag, 20) << "no flag";
    if (flag > 0) {
        EXPECT_LT(flagY / flag, by - 10.0) << "the flag is not above the buoy";
    }
    if (HasFailure())
        engine.Window(ctx)->writeContentsToFile("fishery_seine.png");

    // The operation's text: pixels change where it stands when it is hidden.
    Ogre::OverlayElement* text =
        Ogre::OverlayManager::getSingleton().getOverlayElement("SeineOperationText");
    EXPECT_NE(text->getCaption().asUTF8().find("Phase: Setting first leg"), std::string::npos);
    text->hide();
    ASSERT_TRUE(engine.Render2(ctx, false));
    const viewtest::Screenshot hidden(engine.Window(ctx));
    EXPECT_GT(viewtest::ChangedAround(shot, hidden, 200, 160, 150), 200) << "no operation text";
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
}

} // namespace
