#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// A trigonometric function of the input, element by element [rad]: sin, asin, cos, acos,
// tan, atan of "In", atan2(In1, In2), or the reciprocal 1 / In ("repro").
class CTrigonometric : public CBlock {
public:
    enum Kind {
        Sin = 1000,
        Arcsin = 1001,
        Cos = 1002,
        Arccos = 1003,
        Tan = 1004,
        Arctan = 1005,
        Arctan2 = 1006,
        Repro = 1007
    };

    CTrigonometric(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    Kind kind = Sin;
    ISignalPort* in1 = nullptr; // "In1" for arctan2, else "In"
    ISignalPort* in2 = nullptr;
    std::vector<double> out;
};
