#pragma once

#include "CBlock.h"

#include <vector>

class ISignalPort;

// Difference quotient of In against its value at the start of an accepted step: for a time
// T after the latest step start, (In(T) - In(start)) / (T - start); at the step start itself
// (and up to the step before it) against the step start before that. The memory moves on in
// StateUpdate, once per accepted step, so that every evaluation, solver stages and rows
// between steps included, answers for its own time and input; before any step the output
// is 0.
class CDerivative : public CBlock {
public:
    CDerivative(std::string name_, ISimObjectCreator* creator);

    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    ISignalPort* in = nullptr;
    // The inputs at the latest two step starts: [0] the earlier, [1] the later.
    std::vector<double> sample[2];
    double sampleTime[2]; // [s]; minus infinity until a step has started there
    std::vector<double> out;
};
