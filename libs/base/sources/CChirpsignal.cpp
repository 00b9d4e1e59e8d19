/*
 * Produces sine sweeps and their exact time derivatives, one per signal. The constructor settles
 * the frequency unit, stores it as a scale factor and fills the per-signal vectors; ComputeSignal
 * then works from T and these vectors alone, so it may be called for times in any order.
 */
#include "CChirpsignal.h"

#include "ISimObjectCreator.h"
#include "PhysicalConstants.h"

#include <cmath>

namespace {
constexpr double kTwentyPi = 20.0 * kPi; // 10 Hz [rad/s]
} // namespace

CChirpsignal::CChirpsignal(std::string name_, ISimObjectCreator* creator)
    : CSrcBase(std::move(name_), creator) {
    // The unit is chosen by which parameters are present, so a start in hertz with a stop in
    // radians is refused too. With none given, the hertz branch supplies the defaults.
    const bool anyHz = creator->GetParameterSize("StartFrequencyHz") > 0 ||
                       creator->GetParameterSize("StopFrequencyHz") > 0;
    const bool anyRads = creator->GetParameterSize("StartFrequencyRads") > 0 ||
                         creator->GetParameterSize("StopFrequencyRads") > 0;
    if (anyHz && anyRads)
        creator->RaiseError("Radians and Hertz cannot be mixed for start end end frequency");
    if (!anyRads) {
        frequencyScale = kTwoPi;
        ReadPerSignal("StartFrequencyHz", startFrequency, 1.0, creator);
        ReadPerSignal("StopFrequencyHz", stopFrequency, 10.0, creator);
    } else {
        frequencyScale = 1.0;
        // These defaults are 1 Hz and 10 Hz in rad/s, the same sweep as in the other branch.
        ReadPerSignal("StartFrequencyRads", startFrequency, kTwoPi, creator);
        ReadPerSignal("StopFrequencyRads", stopFrequency, kTwentyPi, creator);
    }
    ReadPerSignal("TargetTime", targetTime, 1.0, creator);
    // The target time divides the frequency change in ComputeSignal, so zero is refused.
    for (int i = 0; i < PortWidth; ++i)
        if (targetTime[i] <= 0.0)
            creator->RaiseParameterError("TargetTime", "Must be greater than zero!");
}

void CChirpsignal::ReadPerSignal(const std::string& parameter, std::vector<double>& target,
                                 double defaultValue, ISimObjectCreator* creator) {
    target.assign(static_cast<size_t>(PortWidth), defaultValue);
    // A single value is spread over all signals; other sizes, absent included, are left to the
    // array getter with its defaults.
    if (creator->GetParameterSize(parameter) == 1) {
        double value = defaultValue;
        creator->GetDouble(parameter, &value);
        target.assign(static_cast<size_t>(PortWidth), value);
    } else {
        const std::vector<double> defaults(static_cast<size_t>(PortWidth), defaultValue);
        creator->GetDoubleArray(parameter, target.data(), PortWidth, defaults.data());
    }
}

void CChirpsignal::ComputeSignal(double T) {
    for (int i = 0; i < PortWidth; ++i) {
        const double f0 = startFrequency[i];
        const double f1 = stopFrequency[i];
        const double tt = targetTime[i];
        const double rate = (f1 - f0) / tt;
        double phase;
        double frequency;
        if (T < tt) {
            // The phase is the integral of the frequency. From 1 to 10 Hz in 1 s, T = 0.5 gives
            // 0.5 + 9 * 0.25 / 2 = 1.625 cycles at 5.5 Hz.
            phase = f0 * T + rate * T * T / 2.0;
            frequency = f0 + rate * T;
        } else {
            // Starts from the phase reached at the target time, so the sine does not jump there.
            phase = f0 * tt + rate * tt * tt / 2.0 + f1 * (T - tt);
            frequency = f1;
        }
        signal[i] = std::sin(frequencyScale * phase);
        // Chain rule: the inner derivative of the scaled phase is the scaled frequency.
        derivative[i] = frequencyScale * frequency * std::cos(frequencyScale * phase);
    }
}
