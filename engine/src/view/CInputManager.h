#pragma once

#include <OISJoyStick.h>
#include <OISKeyboard.h>
#include <OISMouse.h>
#include <map>
#include <string>
#include <vector>

namespace OIS {
class InputManager;
}
namespace Ogre {
class RenderWindow;
}

// The process's keyboard, mouse and joysticks, read through OIS from one render window,
// with buffered events fanned out to listeners registered by name. One instance per
// process: camera controllers hold it through Acquire and Release, and the last holder
// released deletes it, so a view never loses the devices another view still reads.
class CInputManager : public OIS::KeyListener,
                      public OIS::MouseListener,
                      public OIS::JoyStickListener {
public:
    // The instance, created empty (no devices, no listeners) on first use.
    static CInputManager* GetSingleton();
    // The instance with one more holder.
    static CInputManager* Acquire();
    // One holder less; the last one deletes the instance.
    void Release();

    ~CInputManager() override;
    CInputManager(const CInputManager&) = delete;
    CInputManager& operator=(const CInputManager&) = delete;

    // Creates the devices on the window; nothing when the input system exists already.
    void Initialise(Ogre::RenderWindow* window);
    bool HasInputSystem() const { return inputSystem_ != nullptr; }
    // Destroys the devices and the input system: the window they read is going away.
    void DestroyDevices();

    // An existing entry of that name stays unchanged.
    void AddKeyListener(OIS::KeyListener* listener, const std::string& name);
    void AddMouseListener(OIS::MouseListener* listener, const std::string& name);
    void RemoveKeyListener(const std::string& name);
    void RemoveMouseListener(const std::string& name);

    // Polls mouse, keyboard and joysticks; buffered events reach the listeners here.
    void Capture();
    OIS::Keyboard* GetKeyboard() const { return keyboard_; }
    OIS::Mouse* GetMouse() const { return mouse_; }

    bool keyPressed(const OIS::KeyEvent& e) override;
    bool keyReleased(const OIS::KeyEvent& e) override;
    bool mouseMoved(const OIS::MouseEvent& e) override;
    bool mousePressed(const OIS::MouseEvent& e, OIS::MouseButtonID id) override;
    bool mouseReleased(const OIS::MouseEvent& e, OIS::MouseButtonID id) override;
    bool buttonPressed(const OIS::JoyStickEvent& e, int button) override;
    bool buttonReleased(const OIS::JoyStickEvent& e, int button) override;
    bool axisMoved(const OIS::JoyStickEvent& e, int axis) override;
    bool sliderMoved(const OIS::JoyStickEvent& e, int index) override;
    bool povMoved(const OIS::JoyStickEvent& e, int index) override;
    bool vector3Moved(const OIS::JoyStickEvent& e, int index) override;

private:
    CInputManager() = default;

    OIS::InputManager* inputSystem_ = nullptr;
    OIS::Mouse* mouse_ = nullptr;
    OIS::Keyboard* keyboard_ = nullptr;
    std::vector<OIS::JoyStick*> joysticks_;
    std::map<std::string, OIS::KeyListener*> keyListeners_;
    std::map<std::string, OIS::MouseListener*> mouseListeners_;
    std::map<std::string, OIS::JoyStickListener*> joystickListeners_;
    int holders_ = 0;
};
