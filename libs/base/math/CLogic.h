#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// Element-wise or, and, xor over "In1" ... "In<NumInput>", with 1 for true and 0 for false
// and any value but 0 (a NaN included) taken as true. xor is 1 when at most one input is
// true, not the parity of the count. or and and read the later inputs only when "In1"
// leaves an element undecided.
class CLogic : public CBlock {
public:
    CLogic(std::string name_, ISimObjectCreator* creator);

private:
    enum Kind { kOr = 0, kXor = 1, kAnd = 2 };

    const double* Out(double T, const double* X);

    int PortWidth;
    int NumInput = 2;
    Kind kind = kOr;
    std::vector<ISignalPort*> inputs;
    std::vector<double> out;
};
