#pragma once

#include "math/CBlock.h"

#include <vector>

class ISignalPort;

// Joins "In1" ... "In<NumInput>" one after the other into "Out".
class CMux : public CBlock {
public:
    CMux(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int NumInput = 0;
    std::vector<ISignalPort*> inputs;
    std::vector<int> widths;
    int totalWidth = 0;
    std::vector<double> out;
};
