#pragma once

#include "CSrcBase.h"

// A sine A sin(w (t - StartTime) + phase) + Bias per signal, running from StartTime until
// StopTime (a negative stop time: no end); before the start it holds the value at the
// start, after the stop the value at the stop, and the derivative is then 0.
class CSine : public CSrcBase {
public:
    CSine(std::string name_, ISimObjectCreator* creator);

    void ComputeSignal(double T) override;

private:
    std::vector<double> amplitude;
    std::vector<double> phase;     // [rad]
    std::vector<double> frequency; // angular [rad/s]
    std::vector<double> bias;
    std::vector<double> startTime; // [s]
    std::vector<double> stopTime;  // [s]
};
