#pragma once

// A connection to the X display of the environment's DISPLAY, held while the view starts.
// Ogre's GL render systems open the display while their plug-in installs, and an error
// raised there cannot be read once the failed root has unloaded the plug-in: the view
// asks first. An X server resets when its last client leaves and refuses connections
// meanwhile; holding this one keeps the server up while Ogre connects, and a few retries
// ride out a reset already under way.
class XDisplayProbe {
public:
    XDisplayProbe();
    ~XDisplayProbe();
    XDisplayProbe(const XDisplayProbe&) = delete;
    XDisplayProbe& operator=(const XDisplayProbe&) = delete;

    bool IsOpen() const { return display_ != nullptr; }

private:
    void* display_ = nullptr;
};
