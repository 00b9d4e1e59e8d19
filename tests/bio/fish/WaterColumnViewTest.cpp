// The water column's light sources drawn by the engine's view (an X display is needed).
#include "CKvCamera.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <Ogre.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Builds a model with two light sources, checks the scene graph made for them, then renders to
// prove that they can be seen. The first half compares each node's parent, position, scale, mesh
// and material with the model text and collects the nodes. The second half runs the simulation
// briefly, aims the camera at each collected node and compares screenshots with the sphere shown
// and hidden. The context must stay alive until both halves are done, because the node and camera
// pointers belong to its scene.
TEST(WaterColumnView, LightSourcesAreWhiteSpheresTheCameraCanFollow) {
    viewtest::ModelFolder folder("water_column_view");
    testsupport::WriteFile("column.txt", "Light\n3600\t1\n1\t2\n100\n10\n");
    viewtest::VisEngine engine;
    const std::string model =
        "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:1:10,10\" STEPSIZE=\"0.1\"/>"
        "</INTEGRATION><OBJECTS><Lib LibName=\"dezEvu.dll\" "
        "SimObject=\"Environment/VerticalAbioticEnvironment\" Name=\"Water\" "
        "InputFiles=\"column.txt\" NumArtificialLightSources=\"2\" "
        "PosArtificialLightSource0=\"0,0,2\" PosArtificialLightSource1=\"2,1,3\"/>"
        "</OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>";
    KvContext* ctx = engine.Start(model);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");
    // Same coordinates and order as the PosArtificialLightSource attributes above; small whole
    // numbers are exact in floating point, so the positions can be compared with EXPECT_EQ.
    const std::vector<Ogre::Vector3> at = {{0, 0, 2}, {2, 1, 3}};
    std::vector<Ogre::SceneNode*> nodes;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string number = std::to_string(i);
        // Checked first because Ogre's getSceneNode throws on an unknown name instead of returning
        // null.
        ASSERT_TRUE(scene->hasSceneNode("WaterFollowNode" + number));
        Ogre::SceneNode* node = scene->getSceneNode("WaterFollowNode" + number);
        EXPECT_EQ(node->getParentSceneNode(), scene->getRootSceneNode());
        EXPECT_EQ(node->getPosition(), at[size_t(i)]);
        EXPECT_EQ(node->getScale(), Ogre::Vector3(0.3f));
        Ogre::Entity* sphere = scene->getEntity("WaterLightSource" + number);
        EXPECT_EQ(sphere->getParentSceneNode(), node);
        EXPECT_EQ(sphere->getMesh()->getName(), "kvSphere.mesh");
        EXPECT_EQ(sphere->getSubEntity(0)->getMaterialName(), "Simple/White");
        nodes.push_back(node);
    }
    // The camera's follow keys pick the children of the root whose names hold "Follow".
    std::vector<std::string> followed;
    for (Ogre::Node* child : scene->getRootSceneNode()->getChildren())
        if (child->getName().find("Follow") != std::string::npos)
            followed.push_back(child->getName());
    // Membership only: other root children with "Follow" in their names may be present, and order
    // does not matter.
    for (const char* n : {"WaterFollowNode0", "WaterFollowNode1"})
        EXPECT_NE(std::find(followed.begin(), followed.end(), n), followed.end()) << n;

    ASSERT_TRUE(engine.Simulate(ctx, 0.1, 10));
    auto* camera = static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"));
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, 1, 0.5, 2.5, 6, 0.5, 0.4));
    for (Ogre::SceneNode* followedNode : nodes) {
        SCOPED_TRACE(followedNode->getName());
        // Following a sphere turns the camera onto it: it is drawn in the middle.
        const Ogre::Vector3 p = followedNode->getPosition();
        ASSERT_TRUE(camera->LookAt(p.x, p.y, p.z));
        ASSERT_TRUE(engine.Render2(ctx, true));
        const viewtest::Screenshot shown(engine.Window(ctx));
        // Hiding the node also hides the sphere attached to it, so the two frames differ by what
        // the sphere contributes.
        followedNode->setVisible(false);
        ASSERT_TRUE(engine.Render2(ctx, true));
        const viewtest::Screenshot hidden(engine.Window(ctx));
        // Restored so that the next pass starts with both spheres visible.
        followedNode->setVisible(true);
        unsigned x = 0, y = 0;
        ASSERT_TRUE(viewtest::PixelOf(camera->GetOgreCamera(), shown, p, x, y));
        EXPECT_NEAR(x, shown.Width() / 2, 2.0);
        EXPECT_NEAR(y, shown.Height() / 2, 2.0);
        // The projected pixel alone proves only where the point lies; the changed pixels prove
        // that something is drawn there.
        EXPECT_GT(viewtest::ChangedAround(shown, hidden, x, y, 6), 100);
        const viewtest::Rgb centre = shown.At(x, y);
        // The weakest channel decides, so a tinted pixel such as (200, 200, 90) fails while a
        // shaded white one such as (150, 150, 150) passes.
        EXPECT_GT(std::min({centre.r, centre.g, centre.b}), 120) << "not white";
        if (HasFailure())
            engine.Window(ctx)->writeContentsToFile("water_column_view.png");
    }
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
    // Read after the context is freed, so exceptions logged during teardown count too.
    const std::string log = testsupport::ReadFile("ogre.log");
    EXPECT_EQ(log.find("OGRE EXCEPTION"), std::string::npos);
}

} // namespace
