/*
 * Checks the camera's geometry on a scene without a window, in world axes where x is north, y is
 * east and z points down. Bearing turns from north towards east and elevation is positive upwards,
 * both in radians. The tests set a pose through CKvCamera and then read back both its stored
 * angles and the direction Ogre derives from the scene node, so the two cannot drift apart
 * unnoticed.
 */
#include "CKvCamera.h"
#include "HeadlessScene.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using viewtest::HeadlessScene;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-4;

void ExpectVector(const Ogre::Vector3& actual, double x, double y, double z, double tol) {
    EXPECT_NEAR(actual.x, x, tol);
    EXPECT_NEAR(actual.y, y, tol);
    EXPECT_NEAR(actual.z, z, tol);
}

Ogre::Vector3 Position(const CKvCamera& camera) {
    double p[3];
    camera.GetPosition(p);
    return Ogre::Vector3(static_cast<float>(p[0]), static_cast<float>(p[1]),
                         static_cast<float>(p[2]));
}

// The derived direction is in world axes and includes the scene node's rotation; the camera's own
// direction would be relative to that node.
Ogre::Vector3 Direction(const CKvCamera& camera) {
    return camera.GetOgreCamera()->getDerivedDirection();
}

class CameraTest : public ::testing::Test {
protected:
    HeadlessScene scene;
    CKvCamera camera{nullptr, scene.Scene()};
};

TEST_F(CameraTest, StartsWestOfTheOriginLookingNorthWithUpTowardsMinusZ) {
    EXPECT_EQ(camera.GetOgreCamera()->getName(), "mainCamera");
    EXPECT_EQ(camera.GetSceneNode()->getParent(), scene.Scene()->getRootSceneNode());
    // The camera was built without a window, so there is nothing to hold a viewport.
    EXPECT_EQ(camera.viewport, nullptr);
    ExpectVector(Position(camera), -30, 0, 0, kTol);
    EXPECT_EQ(camera.GetBearing(), 0.0);
    EXPECT_EQ(camera.elevation, 0.0);
    ExpectVector(Direction(camera), 1, 0, 0, kTol);
    ExpectVector(camera.GetOgreCamera()->getDerivedUp(), 0, 0, -1, kTol);
    EXPECT_FLOAT_EQ(camera.GetOgreCamera()->getNearClipDistance(), 0.1f);
    EXPECT_FLOAT_EQ(camera.GetOgreCamera()->getFarClipDistance(), 150000.0f);
}

// Ogre asserts on NaN positions and orientations: such requests change nothing.
TEST_F(CameraTest, NonFiniteRequestsAreRefused) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    // A pose unlike the starting one is set first, so a refused call that fell back to the
    // defaults would be noticed too.
    camera.SetDistAndBearing(0, 0, 0, 10, 0.2, 0.1);
    const Ogre::Vector3 position = Position(camera), direction = Direction(camera);
    EXPECT_FALSE(camera.SetDistAndBearing(0, 0, 0, nan, 0, 0));
    EXPECT_FALSE(camera.SetDistAndBearing(inf, 0, 0, 10, 0, 0));
    EXPECT_FALSE(camera.SetDistAndBearing(0, 0, 0, 10, 0, nan));
    EXPECT_FALSE(camera.LookAt(nan, 0, 0));
    EXPECT_FALSE(camera.SetPosition(0, inf, 0));
    EXPECT_FALSE(camera.Translate(0, 0, nan, true));
    EXPECT_FALSE(camera.SetBearing(nan));
    EXPECT_FALSE(camera.SetElevation(nan));
    EXPECT_FALSE(camera.AddBearing(inf));
    EXPECT_FALSE(camera.AddElevation(nan));
    ExpectVector(Position(camera), position.x, position.y, position.z, 1e-6);
    ExpectVector(Direction(camera), direction.x, direction.y, direction.z, 1e-6);
    // The stored angles are compared exactly: a refused request must not touch them, not even by
    // rounding.
    EXPECT_EQ(camera.GetBearing(), 0.2);
    EXPECT_EQ(camera.elevation, 0.1);
}

TEST_F(CameraTest, SetDistAndBearingLooksAtTheTargetFromTheGivenDistance) {
    struct Case {
        const char* what;
        double bearing, elevation;
        Ogre::Vector3 position, direction;
    };
    const double r = std::sqrt(0.5);
    // The position is the target minus 10 times the view direction. For "up", cos and sin of pi/4
    // are both about 0.707, so the camera sits at (-7.07, 0, 7.07) and looks along (0.707, 0,
    // -0.707).
    const Case cases[] = {
        {"north", 0.0, 0.0, {-10, 0, 0}, {1, 0, 0}},
        {"east", kPi / 2, 0.0, {0, -10, 0}, {0, 1, 0}},
        // z is down: a camera below the target looks up at it.
        {"up", 0.0, kPi / 4, {float(-10 * r), 0, float(10 * r)}, {float(r), 0, float(-r)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(camera.SetDistAndBearing(0, 0, 0, 10, c.bearing, c.elevation));
        ExpectVector(Position(camera), c.position.x, c.position.y, c.position.z, kTol);
        ExpectVector(Direction(camera), c.direction.x, c.direction.y, c.direction.z, kTol);
        EXPECT_EQ(camera.GetBearing(), c.bearing);
        // The up direction stays in the vertical plane through the view, on the -z side.
        const Ogre::Vector3 up = camera.GetOgreCamera()->getDerivedUp();
        EXPECT_LT(up.z, 0.0f);
        // The cross product of the view direction and z is a horizontal vector to the side. An up
        // vector with no part along it means the camera has no roll.
        EXPECT_NEAR(up.dotProduct(Direction(camera).crossProduct(Ogre::Vector3::UNIT_Z)), 0.0,
                    kTol);
    }
}

TEST_F(CameraTest, ElevationIsClampedAndBearingKeptUnwrapped) {
    camera.SetElevation(1.5);
    camera.AddElevation(0.2);
    // 1.5 + 0.2 = 1.7 exceeds pi/2 (about 1.571) and is cut to exactly that limit; the large step
    // down then stops at -pi/2.
    EXPECT_EQ(camera.elevation, kPi / 2);
    ExpectVector(Direction(camera), 0, 0, -1, kTol);
    camera.AddElevation(-10.0);
    EXPECT_EQ(camera.elevation, -kPi / 2);

    camera.SetElevation(0.0);
    camera.SetBearing(4 * kPi);
    camera.AddBearing(kPi);
    // The bearing is stored as the plain sum, 5 pi, while the view direction is the same as for
    // pi, due south.
    EXPECT_EQ(camera.GetBearing(), 5 * kPi);
    ExpectVector(Direction(camera), -1, 0, 0, kTol);
}

TEST_F(CameraTest, LookAtSetsBearingAndElevation) {
    struct Case {
        const char* what;
        Ogre::Vector3 target;
        double bearing, elevation;
    };
    const double s2 = std::sqrt(2.0);
    // The camera stays at (-30, 0, 0) throughout. The vertical targets have no bearing of their
    // own and come first, while it is still 0. In the last row the offset is (1, 1, -1.414): equal
    // parts north and east give pi/4, and a rise equal to the horizontal length of 1.414 gives
    // pi/4 again.
    const Case cases[] = {
        {"straight below", {-30, 0, 10}, 0.0, -kPi / 2},
        {"straight above", {-30, 0, -10}, 0.0, kPi / 2},
        {"south", {-40, 0, 0}, kPi, 0.0},
        {"west", {-30, -5, 0}, -kPi / 2, 0.0},
        {"north-east and up", {-29, 1, float(-s2)}, kPi / 4, kPi / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(camera.LookAt(c.target.x, c.target.y, c.target.z));
        EXPECT_NEAR(camera.GetBearing(), c.bearing, kTol);
        EXPECT_NEAR(camera.elevation, c.elevation, kTol);
        // This checks the direction from the positions alone, independently of the expected angles
        // above.
        const Ogre::Vector3 toTarget = (c.target - Position(camera)).normalisedCopy();
        ExpectVector(Direction(camera), toTarget.x, toTarget.y, toTarget.z, 1e-3);
        ExpectVector(Position(camera), -30, 0, 0, kTol);
    }
}

TEST_F(CameraTest, TranslateMovesInCameraOrWorldAxes) {
    camera.SetDistAndBearing(0, 0, 0, 10, kPi / 2, 0.0); // at (0, -10, 0) looking east
    // In camera axes x is right, y is up and z points backwards, so -10 along z moves forward,
    // here from y = -10 to the origin.
    camera.Translate(0, 0, -10, false);
    ExpectVector(Position(camera), 0, 0, 0, kTol);
    camera.Translate(5, 0, 0, false); // right of east is south
    ExpectVector(Position(camera), -5, 0, 0, kTol);
    camera.Translate(0, 2, 0, false); // up on the screen is -z
    ExpectVector(Position(camera), -5, 0, -2, kTol);
    // With the last argument true the same numbers are world axes: z goes from -2 to -12, straight
    // up, whatever the heading.
    camera.Translate(0, 0, -10, true);
    ExpectVector(Position(camera), -5, 0, -12, kTol);
    camera.SetPosition(1, 2, 3);
    ExpectVector(Position(camera), 1, 2, 3, kTol);
    // Neither moves nor SetPosition turn the camera, so it still looks east.
    ExpectVector(Direction(camera), 0, 1, 0, kTol);
}

TEST_F(CameraTest, WireframeSwitchesThePolygonMode) {
    camera.SetWireframe(true);
    EXPECT_EQ(camera.GetOgreCamera()->getPolygonMode(), Ogre::PM_WIREFRAME);
    camera.SetWireframe(false);
    EXPECT_EQ(camera.GetOgreCamera()->getPolygonMode(), Ogre::PM_SOLID);
}

} // namespace
