#pragma once

#include "CSrcBase.h"
#include "Rand15.h"

// Uniform random numbers in [RandomMin, RandomMax] per signal: fresh samples at the start
// of every accepted step, held through the step ("VariableRandom", the derivative being the
// change over the time since the previous step start), or the samples drawn at
// construction held for ever ("ConstRandom"). Holding them through a step gives every
// evaluation of the step, stages and a step taken again included, the same input. Seeded
// from the clock, so runs do not repeat.
class CRandom : public CSrcBase {
public:
    CRandom(std::string name_, ISimObjectCreator* creator);

    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void ComputeSignal(double) override {}

private:
    double Draw(int i);

    bool constant = false;
    double lastTime = 0.0; // [s]
    std::vector<double> samples;
    std::vector<double> minimum;
    std::vector<double> maximum;
    baselib::Rand15 generator;
};
