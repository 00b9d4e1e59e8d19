/*
 * Checks the text overlay helper on Ogre's overlay objects in a headless scene, without a window.
 * The tests create a renderer, give it text by element id and read the caption back from Ogre.
 */
#include "CExceptions.h"
#include "CTextRenderer.h"
#include "HeadlessScene.h"
#include "TestSupport.h"

#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreOverlaySystem.h>
#include <gtest/gtest.h>

namespace {

class TextRendererTest : public ::testing::Test {
protected:
    // The scene is declared first so that it is built before the overlay system and destroyed
    // after it; the overlay system depends on Ogre's core objects.
    viewtest::HeadlessScene scene;
    Ogre::OverlaySystem overlays;
};

TEST_F(TextRendererTest, EmptyPanelNamesBecomeDistinctRandomNames) {
    CTextRenderer first("main", "");
    CTextRenderer second("other", "");
    const std::string name = first.panel->getName();
    // "NotSet" has 6 characters, so 10 more follow it. They must differ, since Ogre refuses two
    // overlay elements of the same name.
    EXPECT_EQ(name.size(), 16u);
    EXPECT_EQ(name.rfind("NotSet", 0), 0u);
    EXPECT_NE(second.panel->getName(), name);
    EXPECT_EQ(first.overlay->getName(), "main");
    EXPECT_TRUE(first.overlay->isVisible());
    EXPECT_EQ(first.overlayManager, Ogre::OverlayManager::getSingletonPtr());

    CTextRenderer named("third", "myPanel");
    EXPECT_EQ(named.panel->getName(), "myPanel");
}

TEST_F(TextRendererTest, FormattedTextIsCutAt255Characters) {
    CTextRenderer text("main", "");
    Ogre::OverlayElement* area = text.overlayManager->createOverlayElement("TextArea", "status");
    text.SetTextFormatted("status", "Simulation time: %f", 1.5);
    EXPECT_EQ(area->getCaption(), "Simulation time: 1.500000");
    // 300 characters go in and the first 255 arrive; the rest is dropped without an error.
    text.SetTextFormatted("status", "%s", std::string(300, 'x').c_str());
    EXPECT_EQ(area->getCaption(), std::string(255, 'x'));
    text.SetTextFormatted("status", nullptr);
    EXPECT_EQ(area->getCaption(), "");
    // SetText takes the string as it is, so a percent sign in it is not read as a format.
    text.SetText("status", "a model's own text with 100% in it");
    EXPECT_EQ(area->getCaption(), "a model's own text with 100% in it");
}

TEST_F(TextRendererTest, UnknownIdsAndFontsAreErrors) {
    CTextRenderer text("main", "");
    EXPECT_THROW(text.SetText("nothing", "x"), Ogre::Exception);
    EXPECT_THROW(text.SetTextFormatted("nothing", "x"), Ogre::Exception);

    testsupport::CoutCapture out;
    try {
        text.AddTextBox("label", "0", 0, 0, 100, 16, Ogre::ColourValue::Green, 24, "NoSuchFont");
        // This handler stands before the one for std::runtime_error so that a CExceptions is
        // reported even if it would match both.
        ADD_FAILURE() << "a missing font was accepted";
    } catch (const CExceptions&) {
        ADD_FAILURE() << "a missing font must raise a standard runtime error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CTextRenderer: Could not find font NoSuchFont");
    }
    EXPECT_EQ(out.Text(), "CTextRenderer: Could not find font NoSuchFont\n");
}

} // namespace
