// Xlib defines macros (None, Bool, True) that clash with Ogre and GoogleTest: it stays in
// this file alone.
#include "ViewTestSupport.h"

#include <X11/Xlib.h>
#include <string>

namespace viewtest {

namespace {

// One connection for the whole test process, never closed: an X server resets when its
// last client leaves, and a view starting meanwhile would find no display.
Display* HostDisplay() {
    // Opened on first use; a failed open is kept too, so later calls return null without another
    // try.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

bool DisplayAvailable() {
    return HostDisplay() != nullptr;
}

// Both sizes must be nonzero, or the X server answers with a BadValue error. A return of 0 means
// no display.
unsigned long CreateHostWindow(unsigned width, unsigned height) {
    Display* display = HostDisplay();
    if (display == nullptr)
        return 0;
    const int screen = DefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                            BlackPixel(display, screen), BlackPixel(display, screen));
    XMapWindow(display, window);
    // Waits until the server has handled the create and map requests, so another connection can
    // use the id at once.
    XSync(display, False);
    return window;
}

void DestroyHostWindow(unsigned long window) {
    Display* display = HostDisplay();
    if (display == nullptr || window == 0)
        return;
    XDestroyWindow(display, window);
    XSync(display, False);
}

void RequestWindowClose(unsigned long window) {
    Display* display = HostDisplay();
    if (display == nullptr || window == 0)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib read the data as longs, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers to the client that created the window,
    // whichever connection sends. The window is not destroyed here; that client decides how to
    // react.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

unsigned long FocusWindow() {
    Display* display = HostDisplay();
    if (display == nullptr)
        return 0;
    // The result may also be None (0) or PointerRoot (1), which are not window ids.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

unsigned long FindTopWindow(const std::string& title) {
    Display* display = HostDisplay();
    if (display == nullptr)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Lists only direct children of the root, so a titled window that a window manager has put
    // inside a frame is not itself examined. Children come bottom to top in stacking order: of two
    // equal titles, the lower window wins.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        // A window without a name yields zero and is passed over. Each fetched name is Xlib's
        // memory and is freed before the next turn, match or not.
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

} // namespace viewtest
