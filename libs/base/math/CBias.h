#pragma once

#include "BlockParameters.h"
#include "CBlock.h"

#include <vector>

class ISignalPort;

// In plus a bias, one bias for every element or one per element. "Bias" has the older
// name "Quan"; when both are given "Bias" wins.
class CBias : public CBlock {
public:
    CBias(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    baselib::ValueList bias;
    ISignalPort* in = nullptr;
    std::vector<double> out;
};
