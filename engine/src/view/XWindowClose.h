#pragma once

namespace Ogre {
class RenderWindow;
}

// The end of the view's own X window from outside. Ogre's GL window names no
// WM_DELETE_WINDOW protocol, so a window manager would kill the process's X connection, and
// the process with it; with the protocol it sends a message instead, which this takes. A
// window destroyed by another client makes the X server answer every later use of it with
// BadWindow, which Xlib's default error handler turns into exit(1): while this object lives,
// errors about the window (and every error once it is gone) are noted instead, and the run
// ends as it would on the close button.
class XWindowClose {
public:
    // A null window watches nothing. Outlive the window: its destruction reports errors too.
    explicit XWindowClose(Ogre::RenderWindow* window);
    ~XWindowClose();
    XWindowClose(const XWindowClose&) = delete;
    XWindowClose& operator=(const XWindowClose&) = delete;

    // True when the close button was pressed since the last call. Call before Ogre's
    // message pump, which would drop the message.
    bool TakeRequest();
    // True once the window was destroyed from outside.
    bool Destroyed();

private:
    void* display_ = nullptr; // Ogre's X connection, borrowed
    unsigned long window_ = 0;
    unsigned long deleteAtom_ = 0;
    bool handlerInstalled_ = false;
};
