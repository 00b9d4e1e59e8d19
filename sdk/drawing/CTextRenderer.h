#pragma once

#include <OgreColourValue.h>
#include <cstddef>
#include <string>

namespace Ogre {
class Overlay;
class OverlayContainer;
class OverlayManager;
} // namespace Ogre

// Text areas on one overlay panel. The engine's instance is the shared resource
// "CTextRenderer"; model libraries run their own compiled copy of these methods on it, so
// the fields keep one order and one width in every deliverable. Ogre's overlay manager
// owns the overlay and its elements.
class CTextRenderer {
public:
    // An empty panel name is replaced by a random one, so several renderers never clash.
    CTextRenderer(std::string overlayName, std::string panelName);
    ~CTextRenderer() = default;
    CTextRenderer(const CTextRenderer&) = delete;
    CTextRenderer& operator=(const CTextRenderer&) = delete;

    // Position and size in pixels. A font Ogre does not know raises std::runtime_error.
    void AddTextBox(const std::string& id, const std::string& caption, float x, float y,
                    float width, float height, const Ogre::ColourValue& colour, int charHeight,
                    const std::string& fontName);
    // printf-style; at most 255 characters are shown. Pass only constant formats: texts
    // from a model go through SetText.
    void SetTextFormatted(const std::string& id, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    void SetText(const std::string& id, const std::string& caption);

    Ogre::OverlayManager* overlayManager; // Ogre's singleton (borrowed)
    Ogre::Overlay* overlay;               // left to the overlay manager
    Ogre::OverlayContainer* panel;        // holds every text area
};

static_assert(offsetof(CTextRenderer, overlayManager) == 0, "CTextRenderer layout is shared");
static_assert(offsetof(CTextRenderer, overlay) == 8, "CTextRenderer layout is shared");
static_assert(offsetof(CTextRenderer, panel) == 16, "CTextRenderer layout is shared");
static_assert(sizeof(CTextRenderer) == 24, "CTextRenderer layout is shared");
