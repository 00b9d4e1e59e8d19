/*
 * Formats a vector input as one string and shows it at an input position. The constructor reads
 * the parameters and registers the ports, RenderInit creates the scene node and hangs the label on
 * it, and RenderUpdate moves that node and replaces the caption. Text works from the parameters
 * and the passed values alone, so it needs no scene. RenderInit has to run before RenderUpdate,
 * which uses node and label without testing them.
 */
#include "CBillboardText.h"

#include "CMovableText.h"
#include "DisplayLabel.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"
#include "VectorHelpers.h"

#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cmath>

namespace {
// Significant digits of each element of a list.
constexpr int kListPrecision = 4;
} // namespace

CBillboardText::CBillboardText(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetStringDefault("Prefix", &Prefix, "");
    creator->GetStringDefault("Suffix", &Suffix, "");
    creator->GetIntDefault("PortWidth", &PortWidth, 1);
    RequireCountAtMost(*creator, "PortWidth", PortWidth, kMaxPortWidth);
    creator->GetDoubleDefault("TxtSize", &TxtSize, 1.0);
    creator->GetDoubleDefault("NormMultiplier", &NormMultiplier, 1.0);
    ValPrecision = baselib::ReadPrecision(creator, "ValPrecision", 4);
    creator->GetStringDefault("ArrayInterpretation", &ArrayInterpretation, "EUCLIDEAN_NORM");
    creator->GetStringDefault("ListOpeningBracket", &ListOpeningBracket, "(");
    creator->GetStringDefault("ListClosingBracket", &ListClosingBracket, ")");
    creator->GetStringDefault("ListSeparator", &ListSeparator, ",");
    creator->RegisterInputPort("Pos", 3, &Pos);
    // A width below 1 is refused just below with this object's own message.
    creator->RegisterInputPort("Value", std::max(PortWidth, 0), &Value);
    if (TxtSize < 0.0)
        creator->RaiseError("Text size need to be a positive value. Error in " + name);
    if (PortWidth < 1)
        creator->RaiseError(
            "The size of input value port must be larger than or equal to 1. Error in " + name);
}

CBillboardText::~CBillboardText() = default;

std::string CBillboardText::Text(const double* v) const {
    const int n = PortWidth;
    // NormMultiplier applies in this mode only: for v = (3, 4), a multiplier of 2 and 4 decimals
    // the number reads 10.0000.
    if (ArrayInterpretation == "EUCLIDEAN_NORM")
        return Prefix + baselib::FixedText(Norm(v, n) * NormMultiplier, ValPrecision) + Suffix;
    if (ArrayInterpretation == "MANHATTAN_NORM") {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += std::fabs(v[i]);
        return Prefix + baselib::FixedText(sum, ValPrecision) + Suffix;
    }
    if (ArrayInterpretation == "MAX_NORM") {
        // Magnitudes are never negative, so 0 is a valid start; a NaN element compares false and
        // leaves the maximum as it was.
        double largest = 0.0;
        for (int i = 0; i < n; ++i)
            largest = std::max(largest, std::fabs(v[i]));
        return Prefix + baselib::FixedText(largest, ValPrecision) + Suffix;
    }
    if (ArrayInterpretation == "LIST") {
        std::string text = Prefix + ListOpeningBracket;
        for (int i = 0; i < n; ++i) {
            // The pattern becomes "%.4G", so ValPrecision has no effect on lists: 2.5 stays 2.5
            // and 12345.6 turns into 1.235E+04.
            text += DoubleToString(v[i], kListPrecision, "%%.%dG");
            // The last element brings the closing bracket instead of a separator, giving "(1,2.5)"
            // with the defaults; this relies on PortWidth being at least 1.
            text += i + 1 < n ? ListSeparator : ListClosingBracket;
        }
        return text + Suffix;
    }
    // The comparisons are exact and case-sensitive; a misspelt mode ends up as this message in the
    // caption.
    return name + ": Unknown ArrayInterpretation value \"" + ArrayInterpretation + "\"";
}

void CBillboardText::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    sceneMgr = root->getSceneManager("main");
    node = sceneMgr->getRootSceneNode()->createChildSceneNode(
        name + "FollowNode", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    label = baselib::CreateLabel(owned, sceneMgr, name, TxtSize);
    node->attachObject(label);
}

void CBillboardText::RenderUpdate(double T, const double* X) {
    const double* p = Pos->GetValues(T, X);
    const double* v = Value->GetValues(T, X);
    // Only the position is checked, since v merely becomes text. A skipped frame keeps the
    // previous position and caption.
    if (!drawGuard.Check(T, p, 3))
        return;
    node->setPosition(static_cast<Ogre::Real>(p[0]), static_cast<Ogre::Real>(p[1]),
                      static_cast<Ogre::Real>(p[2]));
    label->setCaption(Text(v));
}
