#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <vector>

class ISignalPort;
namespace Ogre {
class SceneNode;
}

namespace Visualization {

// A binary Ogre mesh file ("MeshFileName" + ".mesh") placed at render time from up to six
// motion values: the mesh origin sits at "PositionBias" (body axes) from the body point,
// and the mesh is turned by "RotationBias" [deg] beyond the body's orientation. Offers
// nothing to other objects.
class CVisualRBOGRE : public SimObject {
public:
    CVisualRBOGRE(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

private:
    int dofModes[6] = {1, 1, 1, 1, 1, 1};
    std::vector<int> active;
    double positionBias[3] = {0, 0, 0}; // [m], body axes
    double rotationBias[3] = {0, 0, 0}; // roll, pitch, yaw [rad]
    ISignalPort* position = nullptr;
    Ogre::SceneNode* node = nullptr; // owned by the scene
    FiniteDrawGuard drawGuard;       // skips the frames that Ogre could not take
};

} // namespace Visualization
