#pragma once

#include "CSrcBase.h"

// A periodic pulse Bias + Amplitude, Width long from foot to foot, with linear edges of
// RiseTime inside the width, Bias between pulses. The period index comes from t / Period,
// not from the delayed time, so a delay shifts each pulse inside its own period.
class CPulse : public CSrcBase {
public:
    CPulse(std::string name_, ISimObjectCreator* creator);

    void ComputeSignal(double T) override;

private:
    std::vector<double> amplitude;
    std::vector<double> delay;    // [s]
    std::vector<double> width;    // [s]
    std::vector<double> period;   // [s]
    std::vector<double> riseTime; // [s]
    std::vector<double> bias;
};
