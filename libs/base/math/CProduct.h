#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// Products of In1 and In2: element by element, the cross product of two 3-vectors, the
// dot product (one value) or In2 scaled by the one value of In1.
class CProduct : public CBlock {
public:
    enum Kind { Elementwise = 0, Cross = 1, Dot = 2, Scalar = 3 };

    CProduct(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    Kind kind = Elementwise;
    ISignalPort* in1 = nullptr;
    ISignalPort* in2 = nullptr;
    std::vector<double> out;
};
