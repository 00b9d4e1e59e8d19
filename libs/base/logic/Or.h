#pragma once

#include "math/CBlock.h"

class ISignalPort;

// 1 when "In1" or "In2" is true, else 0. "In2" is read only when "In1" is false, so the
// block behind it is not evaluated when "In1" already decides.
class Or : public CBlock {
public:
    Or(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    ISignalPort* in1 = nullptr;
    ISignalPort* in2 = nullptr;
    double out = 0.0;
};
