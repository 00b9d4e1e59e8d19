// Xlib's macros (None, Bool, True) clash with Ogre's names: it stays in this file alone.
#include "XDisplayProbe.h"

#include <X11/Xlib.h>

bool CanOpenXDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}
