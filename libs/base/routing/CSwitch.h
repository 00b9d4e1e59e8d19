#pragma once

#include "math/CBlock.h"

#include <vector>

class ISignalPort;

// Per element, passes "In1" or "In3" depending on the control value c = "In2": gt passes
// "In1" when c > 0, lt when c <= 0, eq when c == 0, ne when c != 0. A NaN control fails
// every comparison except ne. All three inputs are read at every evaluation.
class CSwitch : public CBlock {
public:
    CSwitch(std::string name_, ISimObjectCreator* creator);

private:
    enum Kind { kGt = 0, kLt = 1, kEq = 2, kNe = 3 };

    const double* Out(double T, const double* X);

    Kind kind = kGt;
    ISignalPort* in1 = nullptr;
    ISignalPort* in2 = nullptr;
    ISignalPort* in3 = nullptr;
    int PortWidth;
    std::vector<double> out;
};
