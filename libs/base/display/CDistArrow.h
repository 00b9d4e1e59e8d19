#pragma once

#include "FiniteDrawGuard.h"
#include "SceneObjectOwner.h"
#include "SimObject.h"

#include <cstdint>
#include <string>

class CDynamicLines;
class ISignalPort;
namespace Ogre {
class CMovableText;
class Entity;
class SceneManager;
class SceneNode;
} // namespace Ogre

// A line between the points "PosA" and "PosB" with a sphere at each end, labelled with
// their distance. Line and label are shown while "Visible" is above 0.5; the spheres
// always are.
class CDistArrow : public SimObject {
public:
    CDistArrow(std::string name_, ISimObjectCreator* creator);
    ~CDistArrow() override;

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

private:
    double TxtSize;
    std::string Suffix;
    int Precision;
    ISignalPort* PosA = nullptr;
    ISignalPort* PosB = nullptr;
    ISignalPort* Visible = nullptr;
    // The label stands at the midpoint cut to whole metres toward zero, not at the exact
    // midpoint.
    int32_t labelPoint[3] = {0, 0, 0};
    double distance = 0.0; // [m]

    Ogre::SceneManager* sceneMgr = nullptr;
    Ogre::SceneNode* textNode = nullptr;
    Ogre::SceneNode* lineNode = nullptr;
    Ogre::SceneNode* nodeA = nullptr;
    Ogre::SceneNode* nodeB = nullptr;
    Ogre::CMovableText* label = nullptr;
    CDynamicLines* line = nullptr;
    SceneObjectOwner owned;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
