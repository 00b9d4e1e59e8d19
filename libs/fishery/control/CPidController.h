#pragma once

#include "SimObject.h"
#include "control/CPidCore.h"

class ISignalPort;

// A PID block: "Out" is driven from "Measurement" - "Reference" by the PID core, stepped
// once per integration step (on the evaluation at the accepted state) and held in between.
class CPidController : public SimObject {
public:
    CPidController(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* /*root*/, ISimObjectCreator* /*creator*/) override {}
    void RenderUpdate(double /*T*/, const double* /*X*/) override {}

    const double* GetOut(double T, const double* X);

private:
    CPidCore core;
    double out; // held between steps
    ISignalPort* measurement = nullptr;
    ISignalPort* reference = nullptr;
};
