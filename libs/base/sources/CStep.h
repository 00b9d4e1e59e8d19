#pragma once

#include "CSrcBase.h"

// StopValue from StartTime until StopTime (both included; a stop time of 0 or less: no
// end), StartValue otherwise.
class CStep : public CSrcBase {
public:
    CStep(std::string name_, ISimObjectCreator* creator);

    void ComputeSignal(double T) override;

private:
    std::vector<double> startValue;
    std::vector<double> stopValue;
    std::vector<double> startTime; // [s]
    std::vector<double> stopTime;  // [s]
};
