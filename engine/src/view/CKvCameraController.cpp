/*
 * Steers the camera once per rendered frame from the keyboard and mouse, and can keep it turned
 * towards a chosen scene node. Input takes two paths: a key press arrives as an event during
 * Capture and switches a mode or ends the run, while motion is read from the device state right
 * afterwards, so a held key moves the camera on in each frame. The controller that finds no input
 * system yet opens the devices and closes them again; a later one merely holds the manager and
 * keeps null devices. The speed factor is shared by all controllers.
 */
#include "CKvCameraController.h"

#include "CInputManager.h"
#include "CKvCamera.h"
#include "CPrintDuringExec.h"

#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreWindowEventUtilities.h>

namespace {

// Translation per rendered frame at speed factor 1 [scene units].
constexpr double kStep = 10.0;
// Turn per rendered frame of an arrow key [rad] and per mouse count [rad].
constexpr double kArrowTurn = 0.1;
// 50 mouse counts turn the camera by 0.1 rad, as much as one frame of an arrow key.
constexpr double kMouseTurn = 0.002;
// The right mouse button pans slower than the keys.
constexpr double kPanDivisor = 2.5;

// One name serves both registrations because the manager keeps key and mouse listeners in separate
// maps.
const char* const kListenerName = "InputManager";
// Ogre throws when asked for a scene node that does not exist, so the scene must hold this one
// before C, V or B is pressed.
const char* const kAxesNode = "FollowAxesNode";

double gSpeedFactor = 1.0;

} // namespace

double CKvCameraController::SpeedFactor() {
    return gSpeedFactor;
}

CKvCameraController::CKvCameraController(Ogre::RenderWindow* window, CKvCamera* camera,
                                         Ogre::SceneManager* sceneMgr, CPrintDuringExec* logger,
                                         bool useInput)
    : camera_(camera), sceneMgr_(sceneMgr), logger_(logger) {
    // Without input the manager and device pointers stay null, so Update neither pumps messages
    // nor polls.
    if (!useInput)
        return;
    pumpsMessages_ = true;
    inputManager_ = CInputManager::Acquire();
    // An existing input system belongs to another view. The device pointers then stay null, and
    // through HasInput that keeps Update and the destructor away from the other view's devices.
    if (inputManager_->HasInputSystem()) {
        if (logger_ != nullptr)
            logger_->Print("Another 3-D view already reads the keyboard and mouse: this view "
                           "runs without keyboard and mouse control.",
                           LogLevel::kWarning);
    } else {
        // The destructor does not run when a constructor throws, so the hold is given back here.
        // Devices created before the failure go first; otherwise HasInputSystem could stay true
        // for other holders and block a later view.
        try {
            inputManager_->Initialise(window);
        } catch (...) {
            inputManager_->DestroyDevices();
            inputManager_->Release();
            inputManager_ = nullptr;
            throw;
        }
        inputManager_->AddKeyListener(this, kListenerName);
        inputManager_->AddMouseListener(this, kListenerName);
        keyboard_ = inputManager_->GetKeyboard();
        mouse_ = inputManager_->GetMouse();
    }
}

CKvCameraController::~CKvCameraController() {
    if (inputManager_ == nullptr)
        return;
    // Only the controller that got devices may destroy them. Its listeners are removed first,
    // because the manager lives on while another view holds it and would keep pointers to this
    // dead object.
    if (HasInput()) {
        inputManager_->RemoveKeyListener(kListenerName);
        inputManager_->RemoveMouseListener(kListenerName);
        inputManager_->DestroyDevices();
    }
    inputManager_->Release();
}

void CKvCameraController::Update() {
    if (pumpsMessages_)
        OgreBites::WindowEventUtilities::messagePump();
    if (HasInput()) {
        // Capture comes before the held input is applied, so the motion is this frame's and a mode
        // switched by a key event counts at once.
        inputManager_->Capture();
        ApplyHeldInput();
    }
    // Following comes last: a digit held in this frame takes effect immediately, and the aim is
    // taken after the camera has moved.
    if (followIndex_ != 0)
        LookAtFollowNode(followIndex_);
}

bool CKvCameraController::keyPressed(const OIS::KeyEvent& e) {
    // The event's own keyboard tells which modifiers are held.
    const OIS::Keyboard* keyboard = keyboard_;
    if (e.device != nullptr && e.device->type() == OIS::OISKeyboard)
        keyboard = static_cast<const OIS::Keyboard*>(e.device);
    // Switches are handled here and not in ApplyHeldInput, where a held key would flip them again
    // in every frame. The return value tells whether the key was used; CInputManager ignores it.
    switch (e.key) {
    case OIS::KC_ESCAPE:
        if (keyboard != nullptr &&
            (keyboard->isKeyDown(OIS::KC_LCONTROL) || keyboard->isKeyDown(OIS::KC_LSHIFT)))
            return false;
        // This call leaves by an exception, so control does not run on into the next case.
        logger_->LogInfoAndThrow(
            "Simulation is ended in CKvCameraController because of user input <ESC>.");
    case OIS::KC_C:
        // The argument true carries the flip on to the child nodes.
        sceneMgr_->getSceneNode(kAxesNode)->flipVisibility(true);
        return true;
    case OIS::KC_X:
        wireframe_ = !wireframe_;
        camera_->SetWireframe(wireframe_);
        return true;
    case OIS::KC_M:
        mouseMode_ = !mouseMode_;
        return true;
    default:
        return false;
    }
}

bool CKvCameraController::keyReleased(const OIS::KeyEvent&) {
    return false;
}

bool CKvCameraController::mouseMoved(const OIS::MouseEvent&) {
    return true;
}

bool CKvCameraController::mousePressed(const OIS::MouseEvent&, OIS::MouseButtonID) {
    return true;
}

bool CKvCameraController::mouseReleased(const OIS::MouseEvent&, OIS::MouseButtonID) {
    return true;
}

void CKvCameraController::ApplyHeldInput() {
    ApplyHeldInput(keyboard_, mouse_ != nullptr ? &mouse_->getMouseState() : nullptr);
}

void CKvCameraController::ApplyHeldInput(const OIS::Keyboard* keyboard,
                                         const OIS::MouseState* mouse) {
    // A default state has no buttons down and no motion, so without a mouse the mouse rules below
    // drop out with no null tests of their own.
    const OIS::MouseState none;
    const OIS::MouseState& m = mouse != nullptr ? *mouse : none;
    auto held = [keyboard](OIS::KeyCode key) {
        return keyboard != nullptr && keyboard->isKeyDown(key);
    };
    // OIS keeps one bit per button, numbered from the left button at 0: the left gives mask 1, the
    // right mask 2.
    const bool left = (m.buttons & 1) != 0;
    const bool right = (m.buttons & 2) != 0;

    // The factor compounds per frame: ten frames with left Ctrl give 0.9^10, about 0.35, and a
    // step of about 3.5 units instead of 10. Tab is tested last and so wins over both. The step is
    // computed afterwards and uses the new factor in the same frame.
    if (held(OIS::KC_LCONTROL))
        gSpeedFactor *= 0.9;
    if (held(OIS::KC_LSHIFT))
        gSpeedFactor *= 1.1;
    if (held(OIS::KC_TAB))
        gSpeedFactor = 1.0;
    const double step = kStep * gSpeedFactor;
    const double pan = step / kPanDivisor;

    // While a node is followed, LookAtFollowNode sets the direction at the end of the frame, so
    // turning is left out; translation still works.
    if (followIndex_ == 0) {
        if (held(OIS::KC_UP))
            camera_->AddElevation(kArrowTurn);
        if (held(OIS::KC_DOWN))
            camera_->AddElevation(-kArrowTurn);
        if (held(OIS::KC_LEFT))
            camera_->AddBearing(-kArrowTurn);
        if (held(OIS::KC_RIGHT))
            camera_->AddBearing(kArrowTurn);
        if (mouseMode_ && left) {
            // Turning is proportional to the motion: 100 counts to the right add 0.2 rad of
            // bearing. OIS counts y downwards, hence the minus sign for elevation.
            camera_->AddBearing(kMouseTurn * m.X.rel);
            camera_->AddElevation(-kMouseTurn * m.Y.rel);
        }
    }

    if (mouseMode_) {
        // The wheel counts by its sign alone, and together with W it still gives one step, not
        // two. The last argument false means the camera's own axes. The letter keys change meaning
        // with the mode: A moves sideways here and along z in the other branch.
        if (held(OIS::KC_W) || m.Z.rel < 0)
            camera_->Translate(0.0, 0.0, -step, false);
        if (held(OIS::KC_S) || m.Z.rel > 0)
            camera_->Translate(0.0, 0.0, step, false);
        if (held(OIS::KC_A))
            camera_->Translate(-step, 0.0, 0.0, false);
        if (held(OIS::KC_D))
            camera_->Translate(step, 0.0, 0.0, false);
        if (held(OIS::KC_Q))
            camera_->Translate(0.0, step, 0.0, false);
        if (held(OIS::KC_Z) || held(OIS::KC_E))
            camera_->Translate(0.0, -step, 0.0, false);
        // Panning also uses only the sign of the motion: at factor 1 each frame with motion moves
        // 10 / 2.5 = 4 units per axis, however fast the drag. Sideways the camera moves against
        // the pointer.
        if (right && m.Y.rel < 0)
            camera_->Translate(0.0, -pan, 0.0, false);
        if (right && m.Y.rel > 0)
            camera_->Translate(0.0, pan, 0.0, false);
        if (right && m.X.rel > 0)
            camera_->Translate(-pan, 0.0, 0.0, false);
        if (right && m.X.rel < 0)
            camera_->Translate(pan, 0.0, 0.0, false);
    } else {
        if (held(OIS::KC_Q))
            camera_->Translate(0.0, 0.0, -step, false);
        if (held(OIS::KC_A))
            camera_->Translate(0.0, 0.0, step, false);
        if (held(OIS::KC_W))
            camera_->Translate(0.0, -step, 0.0, false);
        if (held(OIS::KC_S))
            camera_->Translate(0.0, step, 0.0, false);
        if (held(OIS::KC_E))
            camera_->Translate(-step, 0.0, 0.0, false);
        if (held(OIS::KC_R))
            camera_->Translate(step, 0.0, 0.0, false);
    }

    // The keypad moves along the world axes (z down).
    if (held(OIS::KC_NUMPAD7))
        camera_->Translate(step, 0.0, 0.0, true);
    if (held(OIS::KC_NUMPAD4))
        camera_->Translate(-step, 0.0, 0.0, true);
    if (held(OIS::KC_NUMPAD8))
        camera_->Translate(0.0, step, 0.0, true);
    if (held(OIS::KC_NUMPAD5))
        camera_->Translate(0.0, -step, 0.0, true);
    if (held(OIS::KC_NUMPAD9))
        camera_->Translate(0.0, 0.0, step, true);
    if (held(OIS::KC_NUMPAD6))
        camera_->Translate(0.0, 0.0, -step, true);

    // Digits 1..9 are the key codes 2..10; 0 is 11.
    if (held(OIS::KC_0))
        followIndex_ = 0;
    // The loop does not stop at a hit, so the highest digit held wins, also over 0: holding 0 and
    // 3 follows node 3. For digit 3 the key code is 2 + 3 - 1 = 4.
    for (uint16_t digit = 1; digit <= 9; ++digit) {
        if (held(static_cast<OIS::KeyCode>(OIS::KC_1 + digit - 1)))
            followIndex_ = digit;
    }

    // Ogre multiplies the present scale, so the axes shrink by a tenth for each frame the key is
    // held. One frame of V and one of B leave 0.99 of the size, not the exact original.
    if (held(OIS::KC_V))
        sceneMgr_->getSceneNode(kAxesNode)->scale(0.9f, 0.9f, 0.9f);
    if (held(OIS::KC_B))
        sceneMgr_->getSceneNode(kAxesNode)->scale(1.1f, 1.1f, 1.1f);
}

void CKvCameraController::LookAtFollowNode(uint16_t n) {
    Ogre::Node* chosen = nullptr;
    uint16_t found = 0;
    for (Ogre::Node* child : sceneMgr_->getRootSceneNode()->getChildren()) {
        if (child->getName().find("Follow") == std::string::npos)
            continue;
        // The choice is overwritten at each match, which yields the last node when there are too
        // few: n = 3 with two marked nodes ends on the second. Update does not pass 0, which
        // stands for no following.
        chosen = child;
        if (++found == n)
            break;
    }
    // With no marked node in the scene the camera is left as it is.
    if (chosen == nullptr)
        return;
    // A node's position is relative to its parent; for a child of the root it is the scene
    // position as long as the root itself is not moved.
    const Ogre::Vector3& p = chosen->getPosition();
    // A followed body whose position has turned NaN must not take the camera with it.
    if (!camera_->LookAt(p.x, p.y, p.z) && !warnedNonFinite_) {
        // LookAt stands first in the condition, so it is tried again in later frames and following
        // resumes once the position is finite. The flag silences only the repeated warning, for
        // the rest of this controller's life.
        warnedNonFinite_ = true;
        logger_->Print("The camera follows the node \"" + chosen->getName() +
                           "\", whose position is not finite; the camera keeps its direction "
                           "while it is not.",
                       LogLevel::kWarning);
    }
}
