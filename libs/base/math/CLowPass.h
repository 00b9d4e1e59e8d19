#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// First-order lag: d/dt y = (In - y) * ratio, the convergence ratio being a rate [1/s];
// "Out" is the state "FilteredValue", which starts at the input's first value.
class CLowPass : public CBlock {
public:
    CLowPass(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;

private:
    const double* Out(double T, const double* X);
    double Ratio(int i) const { return singleRatio ? ratio[0] : ratio[i]; }

    int PortWidth;
    std::vector<double> ratio; // [1/s]
    bool singleRatio = false;
    int firstState = 0;
    ISignalPort* in = nullptr;
};
