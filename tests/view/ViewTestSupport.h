#pragma once

#include <OISKeyboard.h>
#include <OISMouse.h>
#include <set>
#include <string>

namespace viewtest {

// The built resource folder of the 3-D view (bin/resources).
std::string ResourceDir();
// Copies the built resource folder to dest (created).
void CopyResources(const std::string& dest);

// Starts a view on the folder, which must fail, and returns the error text. Checks that
// nothing of Ogre outlives the failed start: the next view needs its singletons.
std::string StartupError(const std::string& resourcePath);

// True when an X display can be opened.
bool DisplayAvailable();
// A plain mapped X window of the display named by DISPLAY, for embedding; 0 on failure.
unsigned long CreateHostWindow(unsigned width, unsigned height);
void DestroyHostWindow(unsigned long window);
// What a window manager sends when its close button is pressed (WM_DELETE_WINDOW).
void RequestWindowClose(unsigned long window);
// The window that has the keyboard focus of the display; 0 when there is none.
unsigned long FocusWindow();
// A top-level window of the display with this title (another program's too); 0 when there
// is none.
unsigned long FindTopWindow(const std::string& title);

// A keyboard whose held keys the test sets.
class FakeKeyboard : public OIS::Keyboard {
public:
    FakeKeyboard() : OIS::Keyboard("fake", true, 0, nullptr) {}
    void Hold(OIS::KeyCode key) { held_.insert(key); }
    void ReleaseAll() { held_.clear(); }

    bool isKeyDown(OIS::KeyCode key) const override { return held_.count(key) != 0; }
    const std::string& getAsString(OIS::KeyCode) override { return name_; }
    void copyKeyStates(char keys[256]) const override {
        for (int i = 0; i < 256; ++i)
            keys[i] = isKeyDown(static_cast<OIS::KeyCode>(i)) ? 1 : 0;
    }
    void setBuffered(bool) override {}
    void capture() override {}
    OIS::Interface* queryInterface(OIS::Interface::IType) override { return nullptr; }
    void _initialize() override {}

private:
    std::set<OIS::KeyCode> held_;
    std::string name_;
};

} // namespace viewtest
