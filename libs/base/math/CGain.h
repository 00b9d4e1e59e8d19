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
    // A width-1 port's gain, input and output side by side in the object, read and written
    // in every evaluation.
    double scalarGain = 0.0;
    ISignalPort* in = nullptr;
    double scalarOut = 0.0;
    std::vector<double> out; // the output of a wider port
};
