#pragma once

#include "FiniteDrawGuard.h"
#include "SceneObjectOwner.h"
#include "SimObject.h"

#include <string>

class CDynamicLines;
class ISignalPort;
namespace Ogre {
class CMovableText;
class SceneManager;
class SceneNode;
} // namespace Ogre

// A line arrow along the input "Vector" from "Pos", with a head of three barbs and the
// triangle between them, labelled with the vector's length at its tip. Shown while
// "Visible" is not 0.
class CSimpleBillboardArrow : public SimObject {
public:
    CSimpleBillboardArrow(std::string name_, ISimObjectCreator* creator);
    ~CSimpleBillboardArrow() override;

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    static constexpr int kStripPoints = 11;

private:
    double TxtSize;
    std::string Prefix;
    std::string Suffix;
    int Precision;
    double Scaling;
    ISignalPort* Pos = nullptr;
    ISignalPort* Vector = nullptr;
    ISignalPort* Visible = nullptr;
    double tip[3] = {0.0, 0.0, 0.0};
    double length = 0.0;

    Ogre::SceneManager* sceneMgr = nullptr;
    Ogre::SceneNode* node = nullptr;
    Ogre::SceneNode* textNode = nullptr;
    Ogre::CMovableText* label = nullptr;
    CDynamicLines* lines = nullptr;
    SceneObjectOwner owned;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
