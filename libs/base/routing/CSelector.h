#pragma once

#include "math/CBlock.h"

#include <vector>

class ISignalPort;

// Element k of "Out" is element OutputIndex[k] of "In" (indices from 0, in any order,
// repeats allowed).
class CSelector : public CBlock {
public:
    CSelector(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth = 0;
    int M = 0;
    std::vector<int> indices;
    ISignalPort* in = nullptr;
    std::vector<double> out;
};
