#pragma once

#include "math/CBlock.h"

class ISignalPort;

// Hands "In" on as "Out" unchanged: the reader gets the feeding output's own array.
class CPassthrough : public CBlock {
public:
    CPassthrough(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    ISignalPort* in = nullptr;
};
