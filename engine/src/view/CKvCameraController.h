#pragma once

#include <OISKeyboard.h>
#include <OISMouse.h>
#include <cstdint>

class CInputManager;
class CKvCamera;
class CPrintDuringExec;
namespace Ogre {
class RenderWindow;
class SceneManager;
} // namespace Ogre

// Keyboard and mouse control of the engine camera for a view with a window of its own,
// and turning the camera towards a marked scene node (a child of the root node whose name
// contains "Follow") in every view.
class CKvCameraController : public OIS::KeyListener, public OIS::MouseListener {
public:
    // useInput: read the process's keyboard and mouse on the window. Only one view at a
    // time gets them; a later one is warned and runs without input.
    CKvCameraController(Ogre::RenderWindow* window, CKvCamera* camera, Ogre::SceneManager* sceneMgr,
                        CPrintDuringExec* logger, bool useInput);
    ~CKvCameraController() override;
    CKvCameraController(const CKvCameraController&) = delete;
    CKvCameraController& operator=(const CKvCameraController&) = delete;

    // Once before each rendered frame: window messages, device capture (ESC raises from
    // here), held keys and mouse, then following.
    void Update();

    // ESC (without left Ctrl or left Shift held) ends the run with CExceptions.
    bool keyPressed(const OIS::KeyEvent& e) override;
    bool keyReleased(const OIS::KeyEvent& e) override;
    bool mouseMoved(const OIS::MouseEvent& e) override;
    bool mousePressed(const OIS::MouseEvent& e, OIS::MouseButtonID id) override;
    bool mouseReleased(const OIS::MouseEvent& e, OIS::MouseButtonID id) override;

    // One frame's worth of motion from the held keys and the mouse state of the last
    // capture (relative motion, wheel, buttons); each rule applies once per frame.
    void ApplyHeldInput();
    void ApplyHeldInput(const OIS::Keyboard* keyboard, const OIS::MouseState* mouse);
    // Turns the camera towards the n-th marked node (the last one when there are fewer).
    void LookAtFollowNode(uint16_t n);

    bool HasInput() const { return keyboard_ != nullptr || mouse_ != nullptr; }
    uint16_t GetFollowIndex() const { return followIndex_; }
    bool GetWireframe() const { return wireframe_; }
    bool GetMouseMode() const { return mouseMode_; }
    // The translation speed factor, one per process.
    static double SpeedFactor();

private:
    CKvCamera* camera_;
    Ogre::SceneManager* sceneMgr_;
    CPrintDuringExec* logger_;
    CInputManager* inputManager_ = nullptr;
    OIS::Keyboard* keyboard_ = nullptr;
    OIS::Mouse* mouse_ = nullptr;
    bool pumpsMessages_ = false;
    uint16_t followIndex_ = 0;
    bool warnedNonFinite_ = false; // the one warning about a followed node at NaN was given
    bool wireframe_ = false;
    bool mouseMode_ = true;
};
