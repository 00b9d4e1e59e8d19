#pragma once

#include "FiniteDrawGuard.h"
#include "PhysicalConstants.h"
#include "SimObject.h"

#include <string>

class ICommonComputation;
namespace Ogre {
class ManualObject;
class SceneNode;
} // namespace Ogre

// A planar mathematical pendulum from the pivot "Position", swinging in the plane x = pivot
// x: angle 0 hangs straight down (+z), a positive angle moves the bob towards +y, which then
// lies at (Px, Py + L sin(theta), Pz + L cos(theta)). States "Angle" [rad], then
// "AngularVelocity" [rad/s]; the Kalman example keeps this order.
class Pendulum : public SimObject {
public:
    Pendulum(std::string name_, ISimObjectCreator* creator);
    ~Pendulum() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // Writes 0 into each unset state: an unset angle starts hanging, a given rate stays.
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* GetAngle(double T, const double* X);
    const double* GetAngularVelocity(double T, const double* X);

protected:
    void CopyStates(double T, const double* X);

    ICommonComputation* computation = nullptr;
    int angleIndex, angularVelocityIndex;
    double length;             // [m]
    double gravity = kGravity; // [m/s^2]
    double angle = 0.0, angularVelocity = 0.0;
    double pivot[3];                    // [m]
    Ogre::ManualObject* line = nullptr; // owned by the scene
    Ogre::SceneNode* bobNode = nullptr; // owned by the scene
    std::string material;
    std::string mesh = "kvSphere.mesh";
    double displayScale = 1.0;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
