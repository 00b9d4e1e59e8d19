#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

// The box of the ball-box example: a rectangular box of "BoxDimensions" (edge lengths along
// its own x, y, z [m]) moving at its constant initial velocity with a fixed orientation.
// States "Pos" [m] (its centre), "Vel" [m/s] and "Rot" (roll, pitch, yaw [rad]: the box's
// axes are Rz(yaw) Ry(pitch) Rx(roll) of the global ones). Drawn with red, green and blue
// faces across x, y and z.
class CBox : public SimObject {
public:
    CBox(std::string name_, ISimObjectCreator* creator);
    ~CBox() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    virtual const double* PositionOutput(double T, const double* X);
    virtual const double* VelocityOutput(double T, const double* X);
    virtual const double* RotationOutput(double T, const double* X);

private:
    int positionIndex, velocityIndex, rotationIndex;
    double dimensions[3]; // [m]
    double scale;
    Ogre::SceneNode* node = nullptr;        // owned by the scene
    Ogre::SceneManager* sceneMgr = nullptr; // borrowed
    FiniteDrawGuard drawGuard;              // skips the frames that Ogre could not take
};
