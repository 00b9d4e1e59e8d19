/*
 * Builds one overlay with a full-screen panel and hangs text areas on it, each found again by its
 * id. The constructor creates and shows the overlay; AddTextBox must then run for an id before
 * SetText or SetTextFormatted changes its caption. Ids are looked up in Ogre's overlay manager,
 * not in this object, so they have to be unique across all overlays.
 */
#include "CTextRenderer.h"

#include "CExceptions.h"
#include "StringUtils.h"

#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <stdexcept>

CTextRenderer::CTextRenderer(std::string overlayName, std::string panelName)
    : overlayManager(nullptr), overlay(nullptr), panel(nullptr) {
    if (panelName.empty())
        panelName = "NotSet" + RandomString(10);
    overlayManager = Ogre::OverlayManager::getSingletonPtr();
    if (overlayManager == nullptr) {
        std::cout << "CTextRenderer: _overlayMgr == nullptr" << std::endl;
        throw CExceptions("CTextRenderer: no Ogre overlay system exists for overlay \"" +
                          overlayName + "\"");
    }
    overlay = overlayManager->create(overlayName);
    panel = static_cast<Ogre::OverlayContainer*>(
        overlayManager->createOverlayElement("Panel", panelName));
    // In Ogre's default relative metrics 1.0 is the whole screen, so the text areas' pixel
    // positions count from the screen's top left corner.
    panel->setDimensions(1.0f, 1.0f);
    panel->setPosition(0.0f, 0.0f);
    overlay->add2D(panel);
    overlay->show();
}

void CTextRenderer::AddTextBox(const std::string& id, const std::string& caption, float x, float y,
                               float width, float height, const Ogre::ColourValue& colour,
                               int charHeight, const std::string& fontName) {
    Ogre::OverlayElement* textArea = overlayManager->createOverlayElement("TextArea", id);
    textArea->setDimensions(width, height);
    // Numbers set from here on are pixels, which is why the size is given again below: in relative
    // metrics a width of 200 would mean 200 screens.
    textArea->setMetricsMode(Ogre::GMM_PIXELS);
    textArea->setPosition(x, y);
    textArea->setWidth(width);
    textArea->setHeight(height);
    // Whatever Ogre raises for the font becomes a std::runtime_error, so callers need no Ogre
    // exception type.
    try {
        textArea->setParameter("font_name", fontName);
    } catch (...) {
        const std::string message = "CTextRenderer: Could not find font " + fontName;
        std::cout << message << std::endl;
        throw std::runtime_error(message);
    }
    textArea->setParameter("char_height", IntToString(charHeight));
    textArea->setColour(colour);
    textArea->setCaption(caption);
    panel->addChild(textArea);
}

void CTextRenderer::SetTextFormatted(const std::string& id, const char* format, ...) {
    char buffer[256];
    // Terminated at once, so a null format shows an empty caption.
    buffer[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
    }
    overlayManager->getOverlayElement(id)->setCaption(buffer);
}

void CTextRenderer::SetText(const std::string& id, const std::string& caption) {
    overlayManager->getOverlayElement(id)->setCaption(caption);
}
