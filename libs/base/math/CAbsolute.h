#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// |In| element by element; the sign bit is cleared, so -0 gives +0 and NaN stays NaN.
class CAbsolute : public CBlock {
public:
    CAbsolute(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    ISignalPort* in = nullptr;
    std::vector<double> out;
};
