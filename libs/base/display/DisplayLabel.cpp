/*
 * Gives display objects a common label style and number format. An object reads its number of
 * decimals once through ReadPrecision, creates its label with CreateLabel and runs each number
 * through FixedText for the caption. The range of 0 to 30 decimals is enforced in ReadPrecision
 * alone; FixedText passes its precision on unchecked.
 */
#include "DisplayLabel.h"

#include "CMovableText.h"
#include "ISimObjectCreator.h"
#include "NumericHelpers.h"
#include "SceneObjectOwner.h"
#include "StringUtils.h"

#include <memory>

namespace baselib {

const char* const kLabelFont = "Korvo/BlueHighway";

namespace {
constexpr int kMaxPrecision = 30;
}

Ogre::CMovableText* CreateLabel(SceneObjectOwner& owner, Ogre::SceneManager* scene,
                                const std::string& objectName, double characterHeight) {
    Ogre::CMovableText* label =
        owner.Adopt(scene, std::make_unique<Ogre::CMovableText>(
                               objectName + "arial", ".", kLabelFont,
                               static_cast<Ogre::Real>(characterHeight), Ogre::ColourValue::White));
    label->setTextAlignment(Ogre::CMovableText::TextAlignCentre, Ogre::CMovableText::TextAbove);
    return label;
}

int ReadPrecision(ISimObjectCreator* creator, const std::string& parameter, int defaultValue) {
    int precision = defaultValue;
    creator->GetIntDefault(parameter, &precision, defaultValue);
    if (precision < 0)
        creator->RaiseParameterError(parameter, "Must be a number of decimals of 0 or more, got " +
                                                    IntToString(precision) + ".");
    if (precision > kMaxPrecision)
        creator->ParameterInfo(parameter, IntToString(precision) +
                                              " decimals asked for; labels "
                                              "show at most " +
                                              IntToString(kMaxPrecision) + ".");
    // A request for 45 decimals comes back as 30, and a negative one could not get past this line
    // even if the error call returned.
    return ClampValue(precision, 0, kMaxPrecision);
}

std::string FixedText(double value, int precision) {
    // The precision is put into the pattern first: 2 turns it into "%.2f", which writes 3.14159 as
    // 3.14.
    return DoubleToString(value, precision, "%%.%df");
}

} // namespace baselib
