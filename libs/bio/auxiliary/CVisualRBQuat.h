#pragma once

#include "DisplayBody.h"
#include "SimObject.h"

class ICommonComputation;

namespace Visualization {

// The display body from a translation ("Position", the active DOFs below 3) and an
// orientation quaternion ("Quaternion", used as given, not normalised), which also gives
// the velocity of the displayed point, "VelocityNED" = v + ω × r.
class CVisualRBQuat : public SimObject {
public:
    CVisualRBQuat(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void InitialConditionSetup(double, const double*, double*, ISimObjectCreator*) override {}
    // From here on the pose follows the inputs; before, through the set-up of the initial
    // conditions, the outputs give "InitialPosition".
    void FinalSetup(double, const double*, ISimObjectCreator*) override { started = true; }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* PositionNED(double T, const double* X);
    const double* QuaternionNED(double T, const double* X);
    const double* ForceOut(double T, const double* X);
    const double* VelocityNED(double T, const double* X);

private:
    // The pose for (T, X), once per evaluation whichever output or the drawing asks first.
    void UpdatePose(double T, const double* X);

    DisplayBody body;
    ICommonComputation* pose = nullptr;
    bool started = false;
    ISignalPort* quaternion = nullptr;
    ISignalPort* velocity = nullptr;
    ISignalPort* omega = nullptr;      // angular velocity in the system's frame [rad/s]
    double velocityNED[3] = {0, 0, 0}; // [m/s]
};

} // namespace Visualization
