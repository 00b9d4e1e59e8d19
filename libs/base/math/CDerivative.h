#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// Difference quotient of In against its previous evaluation. The memory moves on at every
// evaluation, whatever the order of the times asked for (solver stages included); a
// repeated time gives 0, and the first evaluation divides by an infinite interval.
class CDerivative : public CBlock {
public:
    CDerivative(std::string name_, ISimObjectCreator* creator);

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    ISignalPort* in = nullptr;
    std::vector<double> previous;
    double previousTime; // [s]
    std::vector<double> out;
};
