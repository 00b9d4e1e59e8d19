#include "CTiledScreenShot.h"

#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgreRenderSystem.h>
#include <OgreRenderTexture.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>
#include <cstdlib>
#include <stdexcept>

namespace {

const char* const kTextureName = "ScreenShotTex";

Ogre::TexturePtr RenderTexture() {
    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName(
        kTextureName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    if (!texture)
        throw std::runtime_error(std::string("the render texture ") + kTextureName +
                                 " of the screenshot capture no longer exists");
    return texture;
}

// 16 samples of anti-aliasing, or the most the render system offers below that: a render
// texture asking for more fails at its first render (Mesa's llvmpipe offers 4).
unsigned AntiAliasingSamples() {
    constexpr unsigned kWanted = 16;
    const Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
    if (system == nullptr)
        return 0;
    const Ogre::ConfigOptionMap& options = system->getConfigOptions();
    const auto fsaa = options.find("FSAA");
    if (fsaa == options.end())
        return 0;
    unsigned best = 0;
    // Values such as "0", "4" or "8 [Quality]": the sample count leads.
    for (const std::string& value : fsaa->second.possibleValues) {
        const unsigned long samples = std::strtoul(value.c_str(), nullptr, 10);
        if (samples <= kWanted && samples > best)
            best = static_cast<unsigned>(samples);
    }
    return best;
}

// The window's viewport showing this camera, else its first one; null without viewports.
Ogre::Viewport* WindowViewport(Ogre::RenderWindow* window, const Ogre::Camera* camera) {
    const unsigned short count = window->getNumViewports();
    for (unsigned short i = 0; i < count; ++i)
        if (window->getViewport(i)->getCamera() == camera)
            return window->getViewport(i);
    return count > 0 ? window->getViewport(0) : nullptr;
}

// Gives the camera back as the capture found it, also when a render throws: the viewport
// it last rendered to (the capture's own is destroyed by the next capture) and, after
// tiles, its own frustum extents.
class CameraRestorer {
public:
    explicit CameraRestorer(Ogre::Camera* camera_)
        : camera(camera_), lastViewport(camera_->getViewport()) {}
    ~CameraRestorer() {
        if (tiled)
            camera->resetFrustumExtents();
        camera->_notifyViewport(lastViewport);
    }
    CameraRestorer(const CameraRestorer&) = delete;
    CameraRestorer& operator=(const CameraRestorer&) = delete;

    bool tiled = false;

private:
    Ogre::Camera* camera;
    Ogre::Viewport* lastViewport;
};

} // namespace

CTiledScreenShot::CTiledScreenShot(Ogre::RenderWindow* window_, uint32_t refinement_,
                                   const std::string& fileName)
    : refinement(refinement_), width(window_->getWidth()), height(window_->getHeight()),
      window(window_) {
    if (refinement < 1 || refinement > kMaxRefinement)
        throw std::invalid_argument("screenshot refinement must be from 1 to " +
                                    std::to_string(kMaxRefinement) + ", got " +
                                    std::to_string(refinement));
    SplitFileName(fileName, baseName, extension);
    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
        kTextureName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, Ogre::TEX_TYPE_2D,
        width, height, 0, Ogre::PF_R8G8B8, Ogre::TU_RENDERTARGET, nullptr, false,
        AntiAliasingSamples(), "Quality");
    // Rendered only when a picture is taken, not with every frame of the window.
    texture->getBuffer()->getRenderTarget()->setAutoUpdated(false);
    // size_t throughout: c^2 * W * H * 3 passes 2^32 for large windows and refinements.
    joined.resize(size_t(refinement) * refinement * width * height * 3);
}

CTiledScreenShot::~CTiledScreenShot() {
    if (Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr())
        textures->remove(kTextureName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
}

void CTiledScreenShot::SplitFileName(const std::string& fileName, std::string& baseName_,
                                     std::string& extension_) {
    // A "." in a folder name ("runs.2/frame") is no extension.
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        baseName_ = fileName;
        extension_ = "png";
    } else {
        baseName_ = fileName.substr(0, dot);
        extension_ = fileName.substr(dot + 1);
    }
}

std::string CTiledScreenShot::NextFileName() const {
    return baseName + std::to_string(counter) + "." + extension;
}

void CTiledScreenShot::Capture(Ogre::Camera* camera) {
    Ogre::ColourValue background = Ogre::ColourValue::Black;
    std::string scheme = Ogre::MaterialManager::DEFAULT_SCHEME_NAME;
    if (const Ogre::Viewport* shown = WindowViewport(window, camera)) {
        background = shown->getBackgroundColour();
        // The window's scheme, so that the shader generator's techniques draw here too.
        scheme = shown->getMaterialScheme();
    }
    Ogre::TexturePtr texture = RenderTexture();
    Ogre::RenderTexture* target = texture->getBuffer()->getRenderTarget();
    CameraRestorer restorer(camera);
    target->removeAllViewports();
    Ogre::Viewport* viewport = target->addViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    viewport->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);
    viewport->setOverlaysEnabled(true);
    viewport->setBackgroundColour(background);
    viewport->setMaterialScheme(scheme);

    if (refinement <= 1) {
        target->update(true);
        const std::string file = NextFileName();
        ++counter;
        target->writeContentsToFile(file);
        return;
    }
    restorer.tiled = true;
    CaptureTiles(camera, *texture->getBuffer(), *viewport);
}

void CTiledScreenShot::CaptureTiles(Ogre::Camera* camera, Ogre::HardwarePixelBuffer& buffer,
                                    Ogre::Viewport& viewport) {
    Ogre::RenderTexture* target = buffer.getRenderTarget();
    const uint32_t c = refinement;
    Ogre::PixelBox whole(c * width, c * height, 1, Ogre::PF_R8G8B8, joined.data());
    // The frustum is symmetric about the view axis: tile sizes from right and top.
    const Ogre::RealRect extents = camera->getFrustumExtents();
    const Ogre::Real tileWidth = 2.0f * extents.right / static_cast<Ogre::Real>(c);
    const Ogre::Real tileHeight = 2.0f * extents.top / static_cast<Ogre::Real>(c);
    for (uint32_t i = 0; i < c * c; ++i) {
        const uint32_t k = i % c; // column, left to right
        const uint32_t j = i / c; // row, from the top
        const Ogre::Real tileLeft = extents.left + static_cast<Ogre::Real>(k) * tileWidth;
        const Ogre::Real tileTop = extents.top - static_cast<Ogre::Real>(j) * tileHeight;
        camera->setFrustumExtents(tileLeft, tileLeft + tileWidth, tileTop, tileTop - tileHeight);
        if (i == 1)
            viewport.setOverlaysEnabled(false);
        target->update(true);
        buffer.blitToMemory(whole.getSubVolume(
            Ogre::Box(k * width, j * height, (k + 1) * width, (j + 1) * height)));
    }
    Ogre::Image image;
    image.loadDynamicImage(joined.data(), c * width, c * height, 1, Ogre::PF_R8G8B8, false, 1, 0);
    const std::string file = NextFileName();
    ++counter;
    image.save(file);
}
