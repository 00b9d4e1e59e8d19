// Xlib's macros (None, Bool, True) clash with Ogre's names: it stays in this file alone.
#include "XDisplayProbe.h"

#include <X11/Xlib.h>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
constexpr int kAttempts = 20;
constexpr std::chrono::milliseconds kPause(25);
} // namespace

XDisplayProbe::XDisplayProbe() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return;
    for (int attempt = 0; attempt < kAttempts && display_ == nullptr; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kPause);
        display_ = XOpenDisplay(nullptr);
    }
}

XDisplayProbe::~XDisplayProbe() {
    if (display_ != nullptr)
        XCloseDisplay(static_cast<Display*>(display_));
}
