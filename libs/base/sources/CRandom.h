#pragma once

#include "CSrcBase.h"
#include "Rand15.h"

// Uniform random numbers in [RandomMin, RandomMax] per signal: fresh samples at every
// evaluation ("VariableRandom", the derivative being the change over the time since the
// last evaluation), or the samples drawn at construction held for ever ("ConstRandom").
// Seeded from the clock, so runs do not repeat.
class CRandom : public CSrcBase {
public:
    CRandom(std::string name_, ISimObjectCreator* creator);

    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void ComputeSignal(double T) override;

private:
    double Draw(int i);

    bool constant = false;
    double lastTime = 0.0; // [s]
    std::vector<double> samples;
    std::vector<double> minimum;
    std::vector<double> maximum;
    baselib::Rand15 generator;
};
