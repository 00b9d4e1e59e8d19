#pragma once

#include "DisplayBody.h"
#include "SimObject.h"

class ICommonComputation;

namespace Visualization {

// A display-only body from up to six motion values ("Position": the active DOFs, each
// times its "DOFDirections" factor): the displayed point "RelativePosition" (body axes) and
// the Z-Y-X orientation are worked out for each evaluation and offered as "PositionNED" and
// "QuaternionNED"; a force and moment at the displayed point ("ForceIn") are carried to the
// reference point as "ForceOut". Drawn as a sphere or a text mesh at that pose.
class CVisualRB : public SimObject {
public:
    CVisualRB(std::string name_, ISimObjectCreator* creator);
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

private:
    // The pose for (T, X), once per evaluation whichever output or the drawing asks first.
    void UpdatePose(double T, const double* X);

    DisplayBody body;
    ICommonComputation* pose = nullptr;
    bool started = false;
};

} // namespace Visualization
