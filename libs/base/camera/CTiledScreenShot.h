#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ogre {
class Camera;
class HardwarePixelBuffer;
class RenderWindow;
class Viewport;
} // namespace Ogre

// Saves what a camera sees to numbered image files: base name, the capture counter in
// decimal and "." extension. With a refinement c above 1 the picture is c times the
// window's width and height, joined from c x c renders of the camera's frustum cut into
// tiles; overlays then show in the top-left tile only.
//
// The engine deletes its 3-D view (and with it Ogre's root) before the model objects, so
// no Ogre reference is kept between captures: the render texture "ScreenShotTex" is owned
// by Ogre's texture manager and looked up by name for each capture.
class CTiledScreenShot {
public:
    static constexpr uint32_t kMaxRefinement = 8;

    // refinement: 1 to kMaxRefinement, else std::invalid_argument. The window's size now
    // is the size of every picture.
    CTiledScreenShot(Ogre::RenderWindow* window, uint32_t refinement, const std::string& fileName);
    // Removes the render texture while Ogre still runs.
    ~CTiledScreenShot();
    CTiledScreenShot(const CTiledScreenShot&) = delete;
    CTiledScreenShot& operator=(const CTiledScreenShot&) = delete;

    // Renders and writes one file; Ogre's errors (no codec for the extension, a file that
    // cannot be written) pass through. The camera's frustum is restored on every path.
    void Capture(Ogre::Camera* camera);

    // Splits at the last "." after the last "/"; without one the extension is "png".
    static void SplitFileName(const std::string& fileName, std::string& baseName,
                              std::string& extension);
    // The file the next capture writes.
    std::string NextFileName() const;

private:
    // Renders the tiles into the joined image and saves it.
    void CaptureTiles(Ogre::Camera* camera, Ogre::HardwarePixelBuffer& buffer,
                      Ogre::Viewport& viewport);

    std::string extension;
    std::string baseName; // folder included
    uint32_t counter = 0;
    uint32_t refinement;
    uint32_t width;                    // [pixels] of the window at construction
    uint32_t height;                   // [pixels]
    Ogre::RenderWindow* window;        // borrowed: the viewport whose background and scheme we copy
    std::vector<unsigned char> joined; // refinement^2 * width * height RGB pixels
};
