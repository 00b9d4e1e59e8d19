#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// In1 / In2 element by element, unchecked: a zero divisor gives an infinity or NaN.
class CDivide : public CBlock {
public:
    CDivide(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    ISignalPort* in1 = nullptr;
    ISignalPort* in2 = nullptr;
    std::vector<double> out;
};
