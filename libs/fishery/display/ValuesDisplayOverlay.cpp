/*
 * Draws lines of formatted numbers in an Ogre text box over the 3-D view. LineTemplates joins
 * prefix, format and suffix into one template per signal, and Format fills the templates from a
 * flat array of values; both are static, so text can be built without a window. The constructor
 * creates the renderer, panel and text box, and SetText then replaces the text in that box.
 */
#include "display/ValuesDisplayOverlay.h"

#include "StringUtils.h"

#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreRenderSystem.h>
#include <OgreRenderTarget.h>
#include <OgreRoot.h>
#include <algorithm>
#include <fmt/args.h>
#include <fmt/format.h>

namespace {

// The size of the main render window [pixels], or 1 x 1 when there is none, so that the
// box's fractions then pass through as they are.
void WindowSize(Ogre::Root* root, float& width, float& height) {
    width = height = 1.0f;
    Ogre::RenderSystem* system = root != nullptr ? root->getRenderSystem() : nullptr;
    if (system == nullptr)
        return;
    auto targets = system->getRenderTargetIterator();
    bool found = false;
    while (targets.hasMoreElements()) {
        const Ogre::RenderTarget* target = targets.getNext();
        if (!found || target->isPrimary()) {
            width = static_cast<float>(target->getWidth());
            height = static_cast<float>(target->getHeight());
            found = true;
        }
    }
}

} // namespace

ValuesDisplayOverlay::ValuesDisplayOverlay(Ogre::Root* root, const double* box,
                                           const std::string& material,
                                           std::vector<std::string> lineTemplates,
                                           std::vector<int> sizes_,
                                           std::vector<double> multipliers_)
    : overlayName("CValuesDisplayOverlay" + RandomString(5)),
      panelName("CValuesDisplayInstance" + RandomString(5)),
      textBoxName("CValuesDisplayID" + RandomString(5)), templates(std::move(lineTemplates)),
      multipliers(std::move(multipliers_)), sizes(std::move(sizes_)) {
    // The renderer is declared before the name strings in the class but needs them, so it is
    // created in the body, once they are initialised.
    renderer = std::make_unique<CTextRenderer>(overlayName, panelName);
    panel = renderer->panel;
    // The text box takes pixels: the box's fractions are taken of the window.
    float w = 1.0f, h = 1.0f;
    WindowSize(root, w, h);
    renderer->AddTextBox(textBoxName, "", static_cast<float>(box[0]) * w,
                         static_cast<float>(box[1]) * h, static_cast<float>(box[2]) * w,
                         static_cast<float>(box[3]) * h, Ogre::ColourValue::Black, 30, "NrvFont1");
    // The panel takes the fractions themselves: a width of 0.25 in an 800 pixel window gives the
    // text box 200 pixels and the panel 0.25.
    panel->setDimensions(static_cast<Ogre::Real>(box[2]), static_cast<Ogre::Real>(box[3]));
    if (!material.empty())
        panel->setMaterialName(material);
}

ValuesDisplayOverlay::~ValuesDisplayOverlay() = default;

std::vector<std::string>
ValuesDisplayOverlay::LineTemplates(const std::vector<std::string>& prefixes,
                                    const std::vector<std::string>& formats,
                                    const std::vector<std::string>& suffixes) {
    size_t longest = 0;
    for (const std::string& p : prefixes)
        longest = std::max(longest, p.size());
    std::vector<std::string> lines;
    // With prefixes of 1 and 4 bytes the padding is 5 and 2 blanks, so both formats start at
    // column 6. formats and suffixes must be at least as long as prefixes.
    for (size_t k = 0; k < prefixes.size(); ++k)
        lines.push_back(prefixes[k] + std::string(longest - prefixes[k].size() + 2, ' ') +
                        formats[k] + " " + suffixes[k] + "\n");
    return lines;
}

std::string ValuesDisplayOverlay::Format(const std::vector<std::string>& lineTemplates,
                                         const std::vector<int>& sizes,
                                         const std::vector<double>& multipliers,
                                         const double* values, int* signalOut) {
    std::string text;
    // v runs on across the signals: with sizes {2, 1} the first line takes values 0 and 1, the
    // second takes value 2.
    size_t v = 0;
    for (size_t k = 0; k < lineTemplates.size(); ++k) {
        *signalOut = static_cast<int>(k);
        // A fresh store per signal makes field numbers in a template count from that signal's own
        // first value.
        fmt::dynamic_format_arg_store<fmt::format_context> args;
        for (int i = 0; i < sizes[k]; ++i, ++v)
            args.push_back(values[v] * multipliers[v]);
        text += fmt::vformat(lineTemplates[k], args);
    }
    return text;
}

void ValuesDisplayOverlay::SetText(const std::string& text) {
    renderer->SetText(textBoxName, text);
}
