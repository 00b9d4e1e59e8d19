// The balls in a box driven through a test creator: contact forces, the face sides the first
// sphere fixes, one computation per distinct time, parameter checks and the drawing.
#include "BlockTestSupport.h"
#include "HeadlessScene.h"

#include <OgreManualObject.h>
#include <gtest/gtest.h>

using namespace basetest;

namespace {

Params Balls(int count, const std::string& masses, const std::string& radii,
             const std::string& stiffnesses) {
    return {{"Count", std::to_string(count)},
            {"Gravity", "9.81"},
            {"Masses", masses},
            {"Radii", radii},
            {"Stiffnesses", stiffnesses},
            {"BoxDimensions", "2,2,2"}};
}

// The spheres of a level 2 m box at the origin (floor at z = 1), their derivative at x.
struct Rig {
    explicit Rig(Params params) : balls("Ballbox/Ball", std::move(params)) {
        balls.creator.Connect("BoxPos", &pos);
        balls.creator.Connect("BoxRot", &rot);
        balls.creator.EndConstruction();
    }
    std::vector<double> Rates(double T, const std::vector<double>& x) {
        std::vector<double> dx(x.size(), 0.0);
        balls.object->OdeFcn(T, x.data(), dx.data(), true);
        return dx;
    }
    Built balls;
    TestPort pos{{0, 0, 0}}, rot{{0, 0, 0}};
};

TEST(BallBox, OverlappingSpheresPushWithTheSeriesStiffness) {
    Rig rig(Balls(2, "2,2", "0.2,0.2", "1000,1000"));
    // 0.3 m apart along x: 0.1 m overlap, pushed apart with 500 x 0.1 N.
    const std::vector<double> x = {-0.15, 0, 0, 0.15, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto dx = rig.Rates(0.0, x);
    EXPECT_NEAR(dx[6], -500 * 0.1 / 2, 1e-12);
    EXPECT_NEAR(dx[9], 500 * 0.1 / 2, 1e-12);
    EXPECT_NEAR(dx[8], 9.81, 1e-12); // falling, clear of the floor
    // Another evaluation at the same time answers for its own states: the spheres apart.
    const std::vector<double> apart = {-0.5, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rig.Rates(0.0, apart)[6], 0.0);
    EXPECT_NEAR(rig.Rates(0.0, x)[6], dx[6], 1e-12);
}

// The first sphere starts beyond the face x = +1: that side becomes the face's reference, and
// a sphere inside the box near that face is pushed out through it by k (r + H).
TEST(BallBox, FirstSphereFixesTheFaceSides) {
    Rig rig(Balls(2, "1,1", "0.1,0.1", "100,100"));
    const std::vector<double> x = {1.5, 0, 0, 0.95, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto dx = rig.Rates(0.0, x);
    EXPECT_NEAR(dx[9], 100 * (0.1 + 0.05), 1e-9); // outwards, +x
    EXPECT_NEAR(dx[6], 0.0, 1e-9); // the first sphere is on the face's reference side, clear
}

TEST(BallBox, RestingOnTheFloorTheReactionBalancesTheWeight) {
    Rig rig(Balls(1, "2", "0.1", "1000"));
    const double sink = 2 * 9.81 / 1000;
    const std::vector<double> x = {0, 0, 1 - 0.1 + sink, 0, 0, 0};
    const auto dx = rig.Rates(0.0, x);
    EXPECT_NEAR(dx[5], 0.0, 1e-12);
    const auto force = rig.balls.creator.Read(*rig.balls.object, "ForceOut", 0.0, x.data());
    EXPECT_NEAR(force[2], 0.0, 1e-12);
}

TEST(BallBox, ParameterChecksInOrder) {
    struct Case {
        Params params;
        const char* error;
    };
    Params noGravity = Balls(1, "1", "1", "1");
    noGravity["Gravity"] = "0";
    const Case cases[] = {
        {Balls(0, "1", "1", "1"),
         "Simobject <B>, Parameter <Count>: Must be an integer number greater than zero."},
        {Balls(-3, "1", "1", "1"),
         "Simobject <B>, Parameter <Count>: Must be an integer number greater than zero."},
        {noGravity, "Simobject <B>, Parameter <Gravity>: Must be a real number greater than zero."},
        {Balls(2, "1,0", "0,1", "1,1"),
         "Simobject <B>, Parameter <Radii>: Must be real numbers greater than zero."},
        {Balls(2, "1,0", "1,1", "1,1"),
         "Simobject <B>, Parameter <Masses>: Must be real numbers greater than zero."},
        {Balls(1, "1", "1", "-1"),
         "Simobject <B>, Parameter <Stiffnesses>: Must be real numbers greater than zero."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstructionError("Ballbox/Ball", c.params), c.error);
    EXPECT_EQ(ConstructionError("Ballbox/Box", {{"BoxDimensions", "1,0,1"}}),
              "Simobject <B>, Parameter <BoxDimensions>: Must be real numbers greater than zero.");
}

TEST(BallBox, DrawingNodesAndFaces) {
    viewtest::HeadlessScene scene;
    Ogre::ManualObject sphere("s");
    sphere.begin("BaseWhite");
    sphere.position(0, 0, 0);
    sphere.position(1, 0, 0);
    sphere.position(0, 1, 0);
    sphere.end();
    sphere.convertToMesh("kvSphere.mesh");
    Rig rig(Balls(2, "1,1", "0.1,0.3", "1,1"));
    rig.balls.object->RenderInit(Ogre::Root::getSingletonPtr(), &rig.balls.creator);
    const std::vector<double> x = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    rig.balls.object->RenderUpdate(0.0, x.data());
    EXPECT_EQ(scene.Scene()->getSceneNode("BFollowNode1")->getPosition(), Ogre::Vector3(4, 5, 6));
    EXPECT_EQ(scene.Scene()->getSceneNode("BFollowNode1")->getScale(), Ogre::Vector3(0.6f));

    for (const char* material : {"Simple/Red", "Simple/Green", "Simple/Blue"})
        Ogre::MaterialManager::getSingleton().create(material, Ogre::RGN_DEFAULT);
    Built box("Ballbox/Box", {{"BoxDimensions", "2,4,6"}});
    box.creator.EndConstruction();
    box.object->RenderInit(Ogre::Root::getSingletonPtr(), &box.creator);
    auto* manual = static_cast<Ogre::ManualObject*>(
        scene.Scene()->getSceneNode("BFollowNode")->getAttachedObject(0));
    ASSERT_EQ(manual->getSections().size(), 6u);
    const char* expected[6] = {"Simple/Blue",  "Simple/Blue", "Simple/Green",
                               "Simple/Green", "Simple/Red",  "Simple/Red"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(manual->getSections()[i]->getMaterialName(), expected[i]) << i;
    Ogre::MeshManager::getSingleton().removeAll();
}

} // namespace
