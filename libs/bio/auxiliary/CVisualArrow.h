#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

class ISignalPort;
namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

namespace Visualization {

// One arrow from "Position" along "Vector" times "Scale", read at render time; with
// "InVectorNorm" its length is "VectorNorm", with "InDirection" it is horizontal at the
// angle "Direction" [rad, from x towards y].
class CVisualArrow : public SimObject {
public:
    CVisualArrow(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

private:
    bool inVectorNorm = false;
    bool inDirection = false;
    ISignalPort* position = nullptr;
    ISignalPort* vector = nullptr;
    ISignalPort* scale = nullptr;
    ISignalPort* vectorNorm = nullptr;
    ISignalPort* direction = nullptr;
    Ogre::SceneManager* scene = nullptr; // borrowed
    double colour[4] = {1, 0, 0, 0};
    Ogre::SceneNode* arrow = nullptr; // owned by the scene
    FiniteDrawGuard drawGuard;        // skips the frames that Ogre could not take
};

} // namespace Visualization
