#pragma once

#include "CSrcBase.h"

// A unit sine whose frequency runs linearly from the start frequency at time 0 to the stop
// frequency at TargetTime and stays there, with a continuous phase. Frequencies are given
// in hertz or in radians per second, not mixed.
class CChirpsignal : public CSrcBase {
public:
    CChirpsignal(std::string name_, ISimObjectCreator* creator);

    void ComputeSignal(double T) override;

private:
    // One value for every signal, or PortWidth values; absent: the default for all.
    void ReadPerSignal(const std::string& parameter, std::vector<double>& target,
                       double defaultValue, ISimObjectCreator* creator);

    std::vector<double> startFrequency; // [Hz] or [rad/s], as given
    std::vector<double> targetTime;     // [s]
    std::vector<double> stopFrequency;  // [Hz] or [rad/s], as given
    double frequencyScale = 1.0;        // 2 pi for hertz, 1 for rad/s
};
