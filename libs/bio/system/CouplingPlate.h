#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <string>

class ISignalPort;
namespace Ogre {
class SceneNode;
} // namespace Ogre

namespace System {

// A point mass joining the lines of a mooring: the lines connected to it supply the total
// force "Force" (world frame, z down, N), and it moves under that force, its weight, linear
// damping and its added mass. Its states "Pos" and "Vel" must be given by the model's
// initial conditions.
class CouplingPlate : public SimObject {
public:
    CouplingPlate(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* PosOut(double T, const double* X);
    const double* VelOut(double T, const double* X);

private:
    double mass = 0.0;      // [kg]
    double addedMass = 0.0; // [kg]
    double damping = 0.0;   // linear damping [N s/m]
    double tau = -1.0;      // force-dependent mass term when above 1e-8
    std::string material;
    std::string mesh;
    double scale = 1.0;

    ISignalPort* force = nullptr;
    int posIndex = 0;
    int velIndex = 0;
    Ogre::SceneNode* node = nullptr;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace System
