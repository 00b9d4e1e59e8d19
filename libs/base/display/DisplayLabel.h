#pragma once

#include <string>

class ISimObjectCreator;
class SceneObjectOwner;
namespace Ogre {
class CMovableText;
class SceneManager;
} // namespace Ogre

namespace baselib {

// The font of every display object's label, from the 3-D resources.
extern const char* const kLabelFont;

// The camera-facing label of a display object: "<object>arial", caption ".", white,
// centred above its anchor, owned by owner.
Ogre::CMovableText* CreateLabel(SceneObjectOwner& owner, Ogre::SceneManager* scene,
                                const std::string& objectName, double characterHeight);

// Decimals of a label's number. A negative count is a parameter error; counts above 30
// are taken as 30, the most the number formatting takes.
int ReadPrecision(ISimObjectCreator* creator, const std::string& parameter, int defaultValue);

// value with the given decimals ("%.<precision>f").
std::string FixedText(double value, int precision);

} // namespace baselib
