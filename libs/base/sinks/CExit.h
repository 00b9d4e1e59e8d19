#pragma once

#include "SimObject.h"

#include <vector>

class CPrintDuringExec;
class ISignalPort;

// Ends the run at the first integrator step at which an element of "In0" ...
// "In<NumInput-1>" is 1 or more (a NaN never is): the Info line "Exit triggered by: ..."
// is logged and the step raises it as an error.
class CExit : public SimObject {
public:
    CExit(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    [[noreturn]] void Trigger(double T, int port, int element);

    std::vector<ISignalPort*> inputs;
    std::vector<int> widths;
    int NumInput = 0;
    CPrintDuringExec* logger = nullptr; // the engine's
};
