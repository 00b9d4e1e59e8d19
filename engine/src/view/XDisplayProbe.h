#pragma once

// True when an X display can be opened with the environment's DISPLAY. Ogre's GL render
// systems open it while their plug-in installs, and an error raised there cannot be read
// once the failed root has unloaded the plug-in: the view asks first.
bool CanOpenXDisplay();
