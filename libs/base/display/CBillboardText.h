#pragma once

#include "FiniteDrawGuard.h"
#include "SceneObjectOwner.h"
#include "SimObject.h"

#include <string>

class ISignalPort;
namespace Ogre {
class CMovableText;
class SceneManager;
class SceneNode;
} // namespace Ogre

// Shows the input "Value" as camera-facing text at the point "Pos": a norm of its elements
// or the list of them. The node "<name>FollowNode" lets the camera follow the text.
class CBillboardText : public SimObject {
public:
    CBillboardText(std::string name_, ISimObjectCreator* creator);
    ~CBillboardText() override;

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    // The text for the PortWidth values v.
    std::string Text(const double* v) const;

private:
    std::string Prefix;
    std::string Suffix;
    int PortWidth;
    double TxtSize;
    double NormMultiplier;
    int ValPrecision;
    std::string ArrayInterpretation;
    std::string ListOpeningBracket;
    std::string ListClosingBracket;
    std::string ListSeparator;
    ISignalPort* Pos = nullptr;
    ISignalPort* Value = nullptr;

    Ogre::SceneManager* sceneMgr = nullptr;
    Ogre::SceneNode* node = nullptr;
    Ogre::CMovableText* label = nullptr;
    SceneObjectOwner owned;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
