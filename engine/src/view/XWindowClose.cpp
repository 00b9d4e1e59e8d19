// Xlib's macros (None, Bool, True) clash with Ogre's names: it stays in this file alone.
#include "XWindowClose.h"

#include <OgreRenderWindow.h>
#include <X11/Xlib.h>
#include <vector>

XWindowClose::XWindowClose(Ogre::RenderWindow* window) {
    if (window == nullptr)
        return;
    Display* display = nullptr;
    Window id = 0;
    window->getCustomAttribute("XDISPLAY", &display);
    window->getCustomAttribute("WINDOW", &id);
    if (display == nullptr || id == 0)
        return;
    Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, id, &deleteAtom, 1);
    display_ = display;
    window_ = id;
    deleteAtom_ = deleteAtom;
}

bool XWindowClose::TakeRequest() {
    if (display_ == nullptr)
        return false;
    auto* display = static_cast<Display*>(display_);
    bool requested = false;
    std::vector<XEvent> others;
    XEvent event;
    while (XCheckTypedWindowEvent(display, window_, ClientMessage, &event)) {
        if (event.xclient.format == 32 &&
            static_cast<unsigned long>(event.xclient.data.l[0]) == deleteAtom_)
            requested = true;
        else
            others.push_back(event);
    }
    // Messages of other kinds stay for whoever waits for them.
    for (auto it = others.rbegin(); it != others.rend(); ++it)
        XPutBackEvent(display, &*it);
    return requested;
}
