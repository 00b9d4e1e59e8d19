// Xlib's macros (None, Bool, True) clash with Ogre's names: it stays in this file alone.
#include "XWindowClose.h"

#include <OgreRenderWindow.h>
#include <X11/Xlib.h>
#include <atomic>
#include <vector>

namespace {

// Xlib has one error handler per process, and Ogre allows one view per process.
using ErrorHandler = int (*)(Display*, XErrorEvent*);
std::atomic<unsigned long> gWatchedWindow{0};
std::atomic<bool> gWindowGone{false};
ErrorHandler gPreviousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
    const unsigned long window = gWatchedWindow.load();
    if (window != 0 && (error->resourceid == window || gWindowGone.load())) {
        // Drawing, the input devices and the window's own destruction all meet the missing
        // window now; the run ends at the next look at the window.
        gWindowGone.store(true);
        return 0;
    }
    return gPreviousHandler != nullptr ? gPreviousHandler(display, error) : 0;
}

} // namespace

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
    gWindowGone.store(false);
    gWatchedWindow.store(id);
    gPreviousHandler = XSetErrorHandler(&OnXError);
    handlerInstalled_ = true;
}

XWindowClose::~XWindowClose() {
    // Ogre's connection may be closed by now: only the handler goes back.
    if (!handlerInstalled_)
        return;
    XSetErrorHandler(gPreviousHandler);
    gPreviousHandler = nullptr;
    gWatchedWindow.store(0);
    gWindowGone.store(false);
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

bool XWindowClose::Destroyed() {
    if (display_ == nullptr)
        return false;
    auto* display = static_cast<Display*>(display_);
    XEvent event;
    // Taken before Ogre's message pump, which would destroy the window a second time.
    if (XCheckTypedWindowEvent(display, window_, DestroyNotify, &event))
        gWindowGone.store(true);
    return gWindowGone.load();
}
