#pragma once

#include "CTextRenderer.h"

#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class OverlayContainer;
class Root;
} // namespace Ogre

// Lines of formatted values in a text box on the 3-D view. Each signal has a line
// template "prefix, blanks to the longest prefix plus two, value format, blank, suffix,
// newline", formatted with the fmt library from the signal's values times their
// multipliers.
class ValuesDisplayOverlay {
public:
    // The box is given as fractions of the window (x and y of the upper left corner, width,
    // height); an empty material leaves the panel without one.
    ValuesDisplayOverlay(Ogre::Root* root, const double* box, const std::string& material,
                         std::vector<std::string> lineTemplates, std::vector<int> sizes,
                         std::vector<double> multipliers);
    ~ValuesDisplayOverlay();
    ValuesDisplayOverlay(const ValuesDisplayOverlay&) = delete;
    ValuesDisplayOverlay& operator=(const ValuesDisplayOverlay&) = delete;

    // The text for the values (all signals one after the other); a format fmt rejects
    // throws fmt::format_error, with signalOut the 0-based signal whose format failed.
    static std::string Format(const std::vector<std::string>& lineTemplates,
                              const std::vector<int>& sizes, const std::vector<double>& multipliers,
                              const double* values, int* signalOut);
    static std::vector<std::string> LineTemplates(const std::vector<std::string>& prefixes,
                                                  const std::vector<std::string>& formats,
                                                  const std::vector<std::string>& suffixes);
    void SetText(const std::string& text);
    const std::string& OverlayName() const { return overlayName; }

private:
    std::unique_ptr<CTextRenderer> renderer;
    std::string overlayName;
    std::string panelName;
    std::string textBoxName;
    Ogre::OverlayContainer* panel = nullptr; // owned by Ogre's overlay manager
    std::vector<std::string> templates;
    std::vector<double> multipliers; // per value
    std::vector<int> sizes;          // per signal
};
