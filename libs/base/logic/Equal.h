#pragma once

#include "math/CBlock.h"

class ISignalPort;

// 1 when "In1" equals "In2" exactly, else 0; a NaN equals nothing, itself included.
class Equal : public CBlock {
public:
    Equal(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    ISignalPort* in1 = nullptr;
    ISignalPort* in2 = nullptr;
    double out = 0.0;
};
