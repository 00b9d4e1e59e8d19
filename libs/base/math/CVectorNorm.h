#pragma once

#include "CBlock.h"

class ISignalPort;

// The Euclidean length of the input vector, one value.
class CVectorNorm : public CBlock {
public:
    CVectorNorm(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    ISignalPort* in = nullptr;
    double out = 0.0;
};
