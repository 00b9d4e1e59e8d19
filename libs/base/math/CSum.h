#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// The sum of the inputs "In1" ... "In<NumInput>", added in that order; no inputs give
// zeros. A derived class changes the computation by overriding ComputeOutput, which the
// port "Out" calls.
class CSum : public CBlock {
public:
    CSum(std::string name_, ISimObjectCreator* creator);

    virtual const double* ComputeOutput(double T, const double* X);

protected:
    int NumInput = 0;
    int PortWidth = 0;
    std::vector<ISignalPort*> inputs;
    std::vector<double> out;

private:
    const double* Out(double T, const double* X);
};
