#pragma once

#include "SimObject.h"
#include "control/CPidCore.h"

class ISignalPort;

// A PID block: "Out" is driven from "Measurement" - "Reference" by the PID core, stepped
// once per integration step, at the start of the step at the accepted state, and held
// through the step, so that every evaluation of the step sees the same output.
class CPidController : public SimObject {
public:
    CPidController(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root* /*root*/, ISimObjectCreator* /*creator*/) override {}
    void RenderUpdate(double /*T*/, const double* /*X*/) override {}

    const double* GetOut(double T, const double* X);

private:
    CPidCore core;
    double out; // held between steps
    ISignalPort* measurement = nullptr;
    ISignalPort* reference = nullptr;
};
