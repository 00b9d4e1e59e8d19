#pragma once

namespace Ogre {
class RenderWindow;
}

// The window manager's close button on the view's own X window. Ogre's GL window names no
// WM_DELETE_WINDOW protocol, so a window manager would kill the process's X connection, and
// the process with it; with the protocol it sends a message instead, which this takes.
class XWindowClose {
public:
    // A null window watches nothing.
    explicit XWindowClose(Ogre::RenderWindow* window);
    XWindowClose(const XWindowClose&) = delete;
    XWindowClose& operator=(const XWindowClose&) = delete;

    // True when the close button was pressed since the last call. Call before Ogre's
    // message pump, which would drop the message.
    bool TakeRequest();

private:
    void* display_ = nullptr; // Ogre's X connection, borrowed
    unsigned long window_ = 0;
    unsigned long deleteAtom_ = 0;
};
