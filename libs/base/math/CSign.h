#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// 1 for a positive element, -1 for a negative one, 0 otherwise (zero of either sign, NaN).
class CSign : public CBlock {
public:
    CSign(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    ISignalPort* in = nullptr;
    std::vector<double> out;
};
