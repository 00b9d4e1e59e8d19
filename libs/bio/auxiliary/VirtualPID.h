#pragma once

#include "PidLaw.h"
#include "SimObject.h"

class ISignalPort;

// A PID controller whose output state O integrates the PID law of the error "InError", with
// anti-windup on the integral (±"IntegralSaturation") and on O (±"OutSaturation"). The
// output is "OutRatio"·O, ramped up from 0 over the first "InitialTime" seconds, and lies
// within "OutDeltaSaturation" of the output at the start of the step before: from one step
// start to the next it changes by at most that much. Every read computes it for its own
// time and states.
class VirtualPID : public SimObject {
public:
    VirtualPID(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void InitialConditionSetup(double, const double*, double*, ISimObjectCreator*) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    const double* Out(double T, const double* X);

private:
    double Limited(double T, const double* X) const;

    ISignalPort* error = nullptr;
    int outIndex, integralIndex, filterIndex;
    PidLaw pid; // rate = τ
    double outRatio = 1.0;
    double outSaturation = 1e8;
    double output = 0;
    double initialTime = 60; // length of the start-up ramp [s]
    double reference = 0;    // output at the start of the step before
    double stepStart = 0;    // output at the start of this step
    double deltaSaturation = 1e8;
};
