#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// In limited to [Min, Max] element by element. The upper limit is applied first, so with
// Min above Max an input at or above Max gives Max and any other gives Min; NaN passes.
class CSaturation : public CBlock {
public:
    CSaturation(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    std::vector<double> upper;
    std::vector<double> lower;
    ISignalPort* in = nullptr;
    std::vector<double> out;
};
