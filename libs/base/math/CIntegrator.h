#pragma once

#include "CBlock.h"

class ISignalPort;

// State "State" with d/dt State = In; "Out" is the state. Its initial value is 0, or with
// "ICFromPort" is taken from the port "IC" unless the model file sets it.
class CIntegrator : public CBlock {
public:
    CIntegrator(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;

private:
    const double* Out(double T, const double* X);
    // The element loop of a port wider than one, apart from the commonest, single signal.
    [[gnu::noinline]] void WideOdeFcn(double T, const double* X, double* dXdT);

    int PortWidth;
    int firstState = 0;
    ISignalPort* in = nullptr;
    ISignalPort* ic = nullptr;
    bool hasIcPort = false;
};
