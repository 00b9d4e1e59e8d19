/*
 * Opens the input devices of one window through OIS and passes their buffered events on to named
 * listeners. A user calls Acquire, then Initialise, and only then adds listeners, since adding
 * does nothing while the device is absent. Capture polls the devices and OIS calls the handlers
 * from inside it, so listeners run on the stack of Capture's caller. DestroyDevices belongs before
 * the window's end, and Release comes last because it may delete the object.
 */
#include "CInputManager.h"

#include <OISInputManager.h>
#include <OgreRenderWindow.h>
#include <cstdint>

namespace {
// Holds the one instance between creation and the last Release. Neither creation nor counting
// takes a lock, so callers have to stay on one thread.
CInputManager* gInstance = nullptr;
}

CInputManager* CInputManager::GetSingleton() {
    if (gInstance == nullptr)
        gInstance = new CInputManager();
    return gInstance;
}

CInputManager* CInputManager::Acquire() {
    CInputManager* manager = GetSingleton();
    // GetSingleton alone does not count: a caller that keeps the pointer must come through here,
    // or another holder's Release can delete the instance under it.
    ++manager->holders_;
    return manager;
}

void CInputManager::Release() {
    // After two Acquire calls the first Release leaves 1 and the second reaches 0 and deletes. The
    // caller must not use its pointer after this call.
    if (--holders_ <= 0)
        delete this;
}

CInputManager::~CInputManager() {
    DestroyDevices();
    keyListeners_.clear();
    mouseListeners_.clear();
    joystickListeners_.clear();
    // Without this the next GetSingleton would hand out the deleted object instead of building a
    // new one.
    if (gInstance == this)
        gInstance = nullptr;
}

void CInputManager::Initialise(Ogre::RenderWindow* window) {
    if (inputSystem_ != nullptr)
        return;
    // Ogre writes the handle through an untyped pointer, so the variable must be as wide as the
    // value stored; an X11 window id is an unsigned long.
    unsigned long handle = 0;
    window->getCustomAttribute("WINDOW", &handle);
    OIS::ParamList params;
    // OIS takes its parameters as text, so the id is passed as a decimal number.
    params.insert({"WINDOW", std::to_string(static_cast<uint32_t>(handle))});
    // Shared access: a run must never lock the user's keyboard or pointer to its window.
    params.insert({"x11_keyboard_grab", "false"});
    params.insert({"x11_mouse_grab", "false"});
    params.insert({"x11_mouse_hide", "false"});
    inputSystem_ = OIS::InputManager::createInputSystem(params);

    // OIS throws when asked for a device that does not exist, so the count is checked first;
    // without a keyboard the pointer stays null, which the other methods test for. The argument
    // true asks for buffered input, without which the callback would get no events.
    if (inputSystem_->getNumberOfDevices(OIS::OISKeyboard) > 0) {
        keyboard_ =
            static_cast<OIS::Keyboard*>(inputSystem_->createInputObject(OIS::OISKeyboard, true));
        keyboard_->setEventCallback(this);
    }
    if (inputSystem_->getNumberOfDevices(OIS::OISMouse) > 0) {
        mouse_ = static_cast<OIS::Mouse*>(inputSystem_->createInputObject(OIS::OISMouse, true));
        mouse_->setEventCallback(this);
        // The state is a const reference, but OIS declares width and height mutable so that they
        // can be set here. They bound the absolute pointer position.
        const OIS::MouseState& state = mouse_->getMouseState();
        state.width = static_cast<int>(window->getWidth());
        state.height = static_cast<int>(window->getHeight());
    }
    const int joysticks = inputSystem_->getNumberOfDevices(OIS::OISJoyStick);
    if (joysticks > 0) {
        joysticks_.resize(static_cast<size_t>(joysticks));
        for (auto& joystick : joysticks_) {
            joystick = static_cast<OIS::JoyStick*>(
                inputSystem_->createInputObject(OIS::OISJoyStick, true));
            joystick->setEventCallback(this);
        }
    }
}

void CInputManager::DestroyDevices() {
    if (inputSystem_ == nullptr)
        return;
    // Devices go before the system that created them. Each pointer is cleared as well, so Capture
    // finds nothing to poll and a second call, such as the destructor's, returns at once.
    if (mouse_ != nullptr) {
        inputSystem_->destroyInputObject(mouse_);
        mouse_ = nullptr;
    }
    if (keyboard_ != nullptr) {
        inputSystem_->destroyInputObject(keyboard_);
        keyboard_ = nullptr;
    }
    for (OIS::JoyStick* joystick : joysticks_)
        inputSystem_->destroyInputObject(joystick);
    joysticks_.clear();
    OIS::InputManager::destroyInputSystem(inputSystem_);
    inputSystem_ = nullptr;
}

void CInputManager::AddKeyListener(OIS::KeyListener* listener, const std::string& name) {
    // Without a keyboard the listener is dropped silently, so this must follow Initialise.
    if (keyboard_ != nullptr)
        keyListeners_.insert({name, listener});
}

void CInputManager::AddMouseListener(OIS::MouseListener* listener, const std::string& name) {
    if (mouse_ != nullptr)
        mouseListeners_.insert({name, listener});
}

void CInputManager::RemoveKeyListener(const std::string& name) {
    // Erasing a name that is not there does nothing, so a removal may follow an add that was
    // ignored.
    keyListeners_.erase(name);
}

void CInputManager::RemoveMouseListener(const std::string& name) {
    mouseListeners_.erase(name);
}

void CInputManager::Capture() {
    // The order matters when a listener throws: an exception from a key press leaves after the
    // mouse was read and before the joysticks are.
    if (mouse_ != nullptr)
        mouse_->capture();
    if (keyboard_ != nullptr)
        keyboard_->capture();
    for (OIS::JoyStick* joystick : joysticks_)
        joystick->capture();
}

bool CInputManager::keyPressed(const OIS::KeyEvent& e) {
    // Listeners are called in the order of their names and their results are dropped, so one that
    // returns false does not keep the event from the next. Returning true lets OIS go on
    // delivering events.
    for (auto& entry : keyListeners_)
        entry.second->keyPressed(e);
    return true;
}

bool CInputManager::keyReleased(const OIS::KeyEvent& e) {
    for (auto& entry : keyListeners_)
        entry.second->keyReleased(e);
    return true;
}

bool CInputManager::mouseMoved(const OIS::MouseEvent& e) {
    for (auto& entry : mouseListeners_)
        entry.second->mouseMoved(e);
    return true;
}

bool CInputManager::mousePressed(const OIS::MouseEvent& e, OIS::MouseButtonID id) {
    for (auto& entry : mouseListeners_)
        entry.second->mousePressed(e, id);
    return true;
}

bool CInputManager::mouseReleased(const OIS::MouseEvent& e, OIS::MouseButtonID id) {
    for (auto& entry : mouseListeners_)
        entry.second->mouseReleased(e, id);
    return true;
}

bool CInputManager::buttonPressed(const OIS::JoyStickEvent& e, int button) {
    for (auto& entry : joystickListeners_)
        entry.second->buttonPressed(e, button);
    return true;
}

bool CInputManager::buttonReleased(const OIS::JoyStickEvent& e, int button) {
    for (auto& entry : joystickListeners_)
        entry.second->buttonReleased(e, button);
    return true;
}

bool CInputManager::axisMoved(const OIS::JoyStickEvent& e, int axis) {
    for (auto& entry : joystickListeners_)
        entry.second->axisMoved(e, axis);
    return true;
}

bool CInputManager::sliderMoved(const OIS::JoyStickEvent& e, int index) {
    for (auto& entry : joystickListeners_)
        entry.second->sliderMoved(e, index);
    return true;
}

bool CInputManager::povMoved(const OIS::JoyStickEvent& e, int index) {
    for (auto& entry : joystickListeners_)
        entry.second->povMoved(e, index);
    return true;
}

// These events are accepted and go to no listener.
bool CInputManager::vector3Moved(const OIS::JoyStickEvent&, int) {
    return true;
}
