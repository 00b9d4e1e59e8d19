/*
 * Drives the camera controller without a window and checks the resulting camera pose, axes node
 * and text. Input takes two paths: held keys and mouse state go through Frame to ApplyHeldInput,
 * which acts once per frame, while single presses go to keyPressed, which toggles modes or ends
 * the run. Following takes two steps: a frame with a digit key stores an index, and a later Update
 * turns the camera. The speed factor outlives each controller, so the fixture resets it before
 * each test.
 */
#include "CExceptions.h"
#include "CKvCamera.h"
#include "CKvCameraController.h"
#include "CPrintDuringExec.h"
#include "HeadlessScene.h"
#include "TestSupport.h"
#include "ViewTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using viewtest::FakeKeyboard;
using viewtest::HeadlessScene;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-3;

// The camera, its controller and the axes node of a view, without a window: keys and mouse
// reach the controller as the devices of a view with its own window would deliver them.
class ControllerTest : public ::testing::Test {
protected:
    // The controller member is already built when this body runs, so the axes node comes into
    // being after it. The node starts hidden, which the toggle test for key C relies on.
    ControllerTest() {
        axes = scene.Scene()->getRootSceneNode()->createChildSceneNode("FollowAxesNode");
        axesMarker = scene.Scene()->createManualObject("AxesMarker");
        axes->attachObject(axesMarker);
        axes->setVisible(false, true);
        // The speed factor lives for the whole process: start every test from 1.
        Frame({OIS::KC_TAB});
    }

    // One rendered frame with exactly these keys held and this mouse state.
    void Frame(std::initializer_list<OIS::KeyCode> keys, const OIS::MouseState& mouse = {}) {
        // Keys are released before and after the call, so nothing held in one frame leaks into the
        // next or into a later Press.
        keyboard.ReleaseAll();
        for (OIS::KeyCode key : keys)
            keyboard.Hold(key);
        controller.ApplyHeldInput(&keyboard, &mouse);
        keyboard.ReleaseAll();
    }

    // Sends one press event without marking the key as held. The result tells whether the
    // controller used the key.
    bool Press(OIS::KeyCode key) { return controller.keyPressed(OIS::KeyEvent(&keyboard, key, 0)); }

    Ogre::Vector3 Position() const {
        double p[3];
        camera.GetPosition(p);
        return Ogre::Vector3(float(p[0]), float(p[1]), float(p[2]));
    }

    // Back to (-30, 0, 0) looking north.
    void ResetCamera() { camera.SetDistAndBearing(0, 0, 0, 30, 0, 0); }

    // Members are built in this order and destroyed in reverse. The camera needs the scene
    // manager, and the controller needs the scene manager, the camera and the logger, so each must
    // stay below what it uses.
    HeadlessScene scene;
    CKvCamera camera{nullptr, scene.Scene()};
    Ogre::SceneNode* axes = nullptr;
    Ogre::ManualObject* axesMarker = nullptr;
    CPrintDuringExec logger{0, 0, "", nullptr};
    CKvCameraController controller{nullptr, &camera, scene.Scene(), &logger, false};
    FakeKeyboard keyboard;
};

void ExpectNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected, double tol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

TEST_F(ControllerTest, HeldKeysMoveTheCameraOneStepPerFrame) {
    // The camera looks north (+x) with east (+y) to its right and up (-z) on the screen.
    struct Case {
        OIS::KeyCode key;
        bool mouseMode;
        Ogre::Vector3 move; // world axes
    };
    // Mouse mode decides what a letter does: Q rises with it (z -10) and goes forward without it
    // (x +10). The rows are grouped by mode, so M is pressed once in the loop and the mode is off
    // at its end.
    const Case cases[] = {
        {OIS::KC_W, true, {10, 0, 0}},       {OIS::KC_S, true, {-10, 0, 0}},
        {OIS::KC_A, true, {0, -10, 0}},      {OIS::KC_D, true, {0, 10, 0}},
        {OIS::KC_Q, true, {0, 0, -10}},      {OIS::KC_Z, true, {0, 0, 10}},
        {OIS::KC_E, true, {0, 0, 10}},       {OIS::KC_R, true, {0, 0, 0}},
        {OIS::KC_NUMPAD7, true, {10, 0, 0}}, {OIS::KC_NUMPAD4, true, {-10, 0, 0}},
        {OIS::KC_NUMPAD8, true, {0, 10, 0}}, {OIS::KC_NUMPAD5, true, {0, -10, 0}},
        {OIS::KC_NUMPAD9, true, {0, 0, 10}}, {OIS::KC_NUMPAD6, true, {0, 0, -10}},
        {OIS::KC_Q, false, {10, 0, 0}},      {OIS::KC_A, false, {-10, 0, 0}},
        {OIS::KC_W, false, {0, 0, 10}},      {OIS::KC_S, false, {0, 0, -10}},
        {OIS::KC_E, false, {0, -10, 0}},     {OIS::KC_R, false, {0, 10, 0}},
        {OIS::KC_D, false, {0, 0, 0}},       {OIS::KC_NUMPAD9, false, {0, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " mouse mode " << c.mouseMode);
        if (controller.GetMouseMode() != c.mouseMode) {
            EXPECT_TRUE(Press(OIS::KC_M));
        }
        // Moves add up from frame to frame, so each case starts again from the same place and
        // heading.
        ResetCamera();
        const Ogre::Vector3 before = Position();
        Frame({c.key});
        ExpectNear(Position() - before, c.move, kTol);
    }
    ASSERT_FALSE(controller.GetMouseMode());
    Press(OIS::KC_M);
    ResetCamera();
    // Opposite keys held together cancel: +10 and -10 along x leave the camera at -30.
    Frame({OIS::KC_W, OIS::KC_S});
    ExpectNear(Position(), {-30, 0, 0}, kTol);
}

TEST_F(ControllerTest, CtrlShiftAndTabScaleTheStep) {
    for (int i = 0; i < 10; ++i)
        Frame({OIS::KC_LSHIFT});
    // Each frame with left Shift multiplies the factor by 1.1, so ten give about 2.594. One step
    // of W then covers 25.94 instead of 10 and ends near x = -4.06.
    EXPECT_NEAR(CKvCameraController::SpeedFactor(), std::pow(1.1, 10), 1e-9);
    ResetCamera();
    Frame({OIS::KC_W});
    EXPECT_NEAR(Position().x, -30 + 10 * std::pow(1.1, 10), kTol);

    Frame({OIS::KC_TAB});
    Frame({OIS::KC_LCONTROL});
    // Tab brings the factor back to 1 before left Ctrl multiplies it by 0.9. Without that reset
    // the result would be about 2.33.
    EXPECT_NEAR(CKvCameraController::SpeedFactor(), 0.9, 1e-12);
    Frame({OIS::KC_TAB});
    ResetCamera();
    Frame({OIS::KC_W});
    EXPECT_NEAR(Position().x, -20, kTol);
}

TEST_F(ControllerTest, ArrowKeysAndLeftDragTurnTheCamera) {
    Frame({OIS::KC_UP});
    EXPECT_NEAR(camera.elevation, 0.1, 1e-12);
    // Naming a key twice holds it only once: the elevation drops by one step of 0.1 rad, from 0.1
    // to 0, and not to -0.1.
    Frame({OIS::KC_DOWN, OIS::KC_DOWN});
    EXPECT_NEAR(camera.elevation, 0.0, 1e-12);
    Frame({OIS::KC_RIGHT});
    Frame({OIS::KC_RIGHT});
    Frame({OIS::KC_LEFT});
    EXPECT_NEAR(camera.GetBearing(), 0.1, 1e-12);

    OIS::MouseState drag;
    drag.buttons = 1; // left
    drag.X.rel = 50;
    drag.Y.rel = -25;
    Frame({}, drag);
    // A left drag turns by 0.002 rad per unit of motion: 50 units right add 0.1 to the bearing of
    // 0.1, and 25 units up (negative y) raise the elevation by 0.05.
    EXPECT_NEAR(camera.GetBearing(), 0.2, 1e-12);
    EXPECT_NEAR(camera.elevation, 0.05, 1e-12);

    // Without mouse mode the mouse does nothing.
    Press(OIS::KC_M);
    ResetCamera();
    OIS::MouseState all = drag;
    // Both buttons and the wheel are set, so turning, right-drag moves and wheel moves are all
    // shown to be off.
    all.buttons = 3;
    all.Z.rel = -120;
    Frame({}, all);
    EXPECT_EQ(camera.GetBearing(), 0.0);
    ExpectNear(Position(), {-30, 0, 0}, kTol);
}

TEST_F(ControllerTest, WheelAndRightDragMoveTheCamera) {
    struct Case {
        const char* what;
        int buttons, x, y, wheel;
        Ogre::Vector3 move; // world axes, camera looking north
    };
    // A right drag pulls the scene along with the pointer, so the camera goes the opposite way:
    // dragging up lowers it (z +4) and dragging right moves it west (y -4).
    const Case cases[] = {
        {"wheel away", 0, 0, 0, -120, {10, 0, 0}},
        {"wheel towards", 0, 0, 0, 120, {-10, 0, 0}},
        {"right drag up", 2, 0, -3, 0, {0, 0, 4}},
        {"right drag down", 2, 0, 3, 0, {0, 0, -4}},
        {"right drag right", 2, 3, 0, 0, {0, -4, 0}},
        {"right drag left", 2, -3, 0, 0, {0, 4, 0}},
        {"motion without button", 0, 3, 3, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCamera();
        OIS::MouseState mouse;
        mouse.buttons = c.buttons;
        mouse.X.rel = c.x;
        mouse.Y.rel = c.y;
        mouse.Z.rel = c.wheel;
        Frame({}, mouse);
        ExpectNear(Position() - Ogre::Vector3(-30, 0, 0), c.move, kTol);
        EXPECT_EQ(camera.GetBearing(), 0.0);
    }
}

TEST_F(ControllerTest, KeysCXAndMToggleAxesWireframeAndMouseMode) {
    EXPECT_FALSE(axesMarker->isVisible());
    EXPECT_TRUE(Press(OIS::KC_C));
    EXPECT_TRUE(axesMarker->isVisible());
    EXPECT_TRUE(Press(OIS::KC_C));
    EXPECT_FALSE(axesMarker->isVisible());

    EXPECT_TRUE(Press(OIS::KC_X));
    EXPECT_TRUE(controller.GetWireframe());
    EXPECT_EQ(camera.GetOgreCamera()->getPolygonMode(), Ogre::PM_WIREFRAME);
    EXPECT_TRUE(Press(OIS::KC_X));
    EXPECT_EQ(camera.GetOgreCamera()->getPolygonMode(), Ogre::PM_SOLID);

    EXPECT_TRUE(controller.GetMouseMode());
    EXPECT_TRUE(Press(OIS::KC_M));
    EXPECT_FALSE(controller.GetMouseMode());

    // W acts only while held, through ApplyHeldInput, so its press event is reported as unused.
    // Releasing C is unused too and must not toggle the axes a second time.
    EXPECT_FALSE(Press(OIS::KC_W));
    EXPECT_FALSE(controller.keyReleased(OIS::KeyEvent(&keyboard, OIS::KC_C, 0)));
    EXPECT_FALSE(axesMarker->isVisible());
    const OIS::MouseEvent move(nullptr, OIS::MouseState());
    EXPECT_TRUE(controller.mouseMoved(move));
    EXPECT_TRUE(controller.mousePressed(move, OIS::MB_Left));
    EXPECT_TRUE(controller.mouseReleased(move, OIS::MB_Left));
}

TEST_F(ControllerTest, VAndBScaleTheAxes) {
    Frame({OIS::KC_B});
    Frame({OIS::KC_B});
    // B multiplies the scale by 1.1 per frame and V by 0.9: 1.1 * 1.1 = 1.21, then 1.21 * 0.9 =
    // 1.089. Checking x first and z later shows that more than one axis is scaled.
    EXPECT_NEAR(axes->getScale().x, 1.21, 1e-5);
    Frame({OIS::KC_V});
    EXPECT_NEAR(axes->getScale().z, 1.089, 1e-5);
}

TEST_F(ControllerTest, EscEndsTheRunUnlessLeftCtrlOrLeftShiftIsHeld) {
    // This test needs its own logger and controller because it expects the message on the console
    // as an info line as well as in the exception.
    CPrintDuringExec infoLogger(0, 3, "", nullptr);
    CKvCameraController withInfo(nullptr, &camera, scene.Scene(), &infoLogger, false);
    const char* const message =
        "Simulation is ended in CKvCameraController because of user input <ESC>.";

    testsupport::CoutCapture out;
    try {
        withInfo.keyPressed(OIS::KeyEvent(&keyboard, OIS::KC_ESCAPE, 0));
        ADD_FAILURE() << "ESC did not end the run";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(), message);
    }
    EXPECT_NE(out.Text().find(std::string("Info:        ") + message), std::string::npos);

    for (OIS::KeyCode modifier : {OIS::KC_LCONTROL, OIS::KC_LSHIFT}) {
        // This controller gets no keyboard when it is built, so it can see the modifier only
        // through the device carried by the key event. The key must therefore be held before the
        // event is sent.
        keyboard.Hold(modifier);
        EXPECT_NO_THROW(withInfo.keyPressed(OIS::KeyEvent(&keyboard, OIS::KC_ESCAPE, 0)));
        keyboard.ReleaseAll();
    }
    keyboard.Hold(OIS::KC_RCONTROL);
    EXPECT_THROW(withInfo.keyPressed(OIS::KeyEvent(&keyboard, OIS::KC_ESCAPE, 0)), CExceptions);
}

TEST_F(ControllerTest, DigitKeysFollowNodesMarkedFollow) {
    Ogre::SceneNode* root = scene.Scene()->getRootSceneNode();
    root->createChildSceneNode("plainNode", Ogre::Vector3(0, 50, 0));
    // A node is marked by "Follow" in its name, with that capital letter. The axes node is the
    // first and this one the second; the other two nodes must not be counted.
    root->createChildSceneNode("BoatFollow", Ogre::Vector3(-30, 10, 0)); // due east
    root->createChildSceneNode("lowercasefollow", Ogre::Vector3(0, -50, 0));

    Frame({OIS::KC_2});
    EXPECT_EQ(controller.GetFollowIndex(), 2);
    controller.Update();
    // The camera stands at (-30, 0, 0), so the node lies 10 along y and 0 along x from it, which
    // is a bearing of pi/2.
    EXPECT_NEAR(camera.GetBearing(), kPi / 2, 1e-6);

    // While following, the arrows do not turn the camera and the camera keeps its place.
    Frame({OIS::KC_RIGHT});
    EXPECT_NEAR(camera.GetBearing(), kPi / 2, 1e-6);
    ExpectNear(Position(), {-30, 0, 0}, kTol);

    // Only two marked nodes: 3 follows the last of them.
    Frame({OIS::KC_3});
    // Turning away first makes the check meaningful: otherwise the bearing left from key 2 would
    // pass even if Update did nothing.
    camera.SetBearing(0.0);
    controller.Update();
    EXPECT_NEAR(camera.GetBearing(), kPi / 2, 1e-6);

    // Key 1 is the axes node at the origin, due north.
    Frame({OIS::KC_1});
    controller.Update();
    EXPECT_NEAR(camera.GetBearing(), 0.0, 1e-6);

    Frame({OIS::KC_2, OIS::KC_9});
    // With several digits held the highest wins. The index is stored as pressed, even though only
    // two nodes are marked; the limit applies when the node is looked up.
    EXPECT_EQ(controller.GetFollowIndex(), 9);
    Frame({OIS::KC_0, OIS::KC_4});
    EXPECT_EQ(controller.GetFollowIndex(), 4);

    Frame({OIS::KC_0});
    EXPECT_EQ(controller.GetFollowIndex(), 0);
    camera.SetBearing(0.0);
    // Index 0 ends following: this Update leaves the bearing at 0, and the arrow key turns the
    // camera again.
    controller.Update();
    Frame({OIS::KC_RIGHT});
    EXPECT_NEAR(camera.GetBearing(), 0.1, 1e-12);
}

// A followed body whose position has turned NaN: Ogre asserts on a NaN orientation, so the
// camera keeps its direction, and says so once.
TEST_F(ControllerTest, FollowedNodeAtNaNIsIgnoredWithOneWarning) {
    testsupport::CoutCapture out;
    CPrintDuringExec warnings{0, 2, "", nullptr};
    CKvCameraController follower{nullptr, &camera, scene.Scene(), &warnings, false};
    Ogre::SceneNode* body = scene.Scene()->getRootSceneNode()->createChildSceneNode("BodyFollow");
    // The NaN goes in through translate because Ogre's setPosition asserts on a NaN vector in
    // debug builds.
    body->translate(Ogre::Vector3(std::nanf(""), 0, 0));
    camera.SetBearing(0.3);
    for (int frame = 0; frame < 3; ++frame)
        follower.LookAtFollowNode(2);
    EXPECT_EQ(camera.GetBearing(), 0.3);
    // The whole captured text is compared, so a second warning from the three frames would fail
    // here.
    EXPECT_EQ(out.Text(), "Warning!     The camera follows the node \"BodyFollow\", whose position "
                          "is not finite;\n             the camera keeps its direction while it is "
                          "not.\n");
    // Once the body is back, the camera turns towards it again.
    body->setPosition(-30, 10, 0);
    follower.LookAtFollowNode(2);
    EXPECT_NEAR(camera.GetBearing(), kPi / 2, 1e-6);
}

TEST_F(ControllerTest, FollowingWithoutMarkedNodesDoesNothing) {
    scene.Scene()->destroySceneNode(axes);
    camera.SetBearing(0.3);
    controller.LookAtFollowNode(1);
    EXPECT_EQ(camera.GetBearing(), 0.3);
    // Frames fed by hand do not count as input devices: a controller built without a window
    // reports none.
    EXPECT_FALSE(controller.HasInput());
}

} // namespace
