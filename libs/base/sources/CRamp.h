#pragma once

#include "CSrcBase.h"

// StartValue until StartTime, then a straight line to StopValue at StopTime, held after it
// (a stop time of 0 or less: no end). Start and stop closer than a few machine epsilons
// give the mean of the two values at that instant and a derivative of 0.
class CRamp : public CSrcBase {
public:
    CRamp(std::string name_, ISimObjectCreator* creator);

    void ComputeSignal(double T) override;

private:
    std::vector<double> startValue;
    std::vector<double> stopValue;
    std::vector<double> startTime; // [s]
    std::vector<double> stopTime;  // [s]
};
