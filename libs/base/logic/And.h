#pragma once

#include "math/CBlock.h"

class ISignalPort;

// 1 when "In1" and "In2" are both true, else 0. "In2" is read only when "In1" is true, so
// the block behind it is not evaluated when "In1" already decides.
class And : public CBlock {
public:
    And(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    ISignalPort* in1 = nullptr;
    ISignalPort* in2 = nullptr;
    double out = 0.0;
};
