#pragma once

#include "math/CBlock.h"

class ISignalPort;

// 1 when "In" is 0, else 0: a NaN counts as true and gives 0.
class Not : public CBlock {
public:
    Not(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    ISignalPort* in = nullptr;
    double out = 0.0;
};
