#pragma once

#include "math/CBlock.h"

#include <vector>

class ISignalPort;

// Splits "In" into "Out1" ... "Out<NumOutput>", consecutive stretches of the given widths.
// All outputs share one buffer; each fills and hands out only its own stretch.
class CDemux : public CBlock {
public:
    CDemux(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X, int index);

    int NumOutput = 0;
    std::vector<int> widths;
    std::vector<int> offsets; // first element of each output within "In"
    int totalWidth = 0;
    ISignalPort* in = nullptr;
    std::vector<double> out;
};
