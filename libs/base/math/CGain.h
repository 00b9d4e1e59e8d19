#pragma once

#include "BlockParameters.h"
#include "CBlock.h"

#include <vector>

class ISignalPort;

// In times a gain, one gain for every element or one per element.
class CGain : public CBlock {
public:
    CGain(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);
    const double* OutScalar(double T, const double* X);

    int PortWidth;
    baselib::ValueList gain;
    double scalarGain = 0.0; // the gain of a width-1 port
    ISignalPort* in = nullptr;
    std::vector<double> out;
};
