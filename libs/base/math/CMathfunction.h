#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// One function of the input, element by element: exp, natural log, log10, sqrt of "In",
// or pow(In1, In2) and the root pow(In1, 1 / In2). Domain errors give NaN or infinities.
class CMathfunction : public CBlock {
public:
    enum Kind { Exp = 0, Log = 1, Log10 = 2, Pow = 3, Sqrt = 4, Root = 5 };

    CMathfunction(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    Kind kind = Exp;
    ISignalPort* in1 = nullptr; // "In1", or "In" for the one-argument kinds
    ISignalPort* in2 = nullptr;
    std::vector<double> out;
};
