/*
 * Computes a trapezoidal pulse train and its slope for each signal. The constructor reads the
 * shape parameters and checks them, and ComputeSignal relies on those checks when it places the
 * edges within a period. It keeps no state between calls, so the result depends on T and the
 * parameters alone.
 */
#include "CPulse.h"

#include "ISimObjectCreator.h"

#include <cmath>

namespace {

void ReadPerSignal(ISimObjectCreator* creator, const std::string& parameter, int width,
                   double defaultValue, std::vector<double>& target) {
    const std::vector<double> defaults(static_cast<size_t>(width), defaultValue);
    // The target gets its full width before the getter writes through its raw pointer.
    target = defaults;
    creator->GetDoubleArray(parameter, target.data(), width, defaults.data());
}

} // namespace

CPulse::CPulse(std::string name_, ISimObjectCreator* creator)
    : CSrcBase(std::move(name_), creator) {
    ReadPerSignal(creator, "Amplitude", PortWidth, 1.0, amplitude);
    ReadPerSignal(creator, "Period", PortWidth, 1.0, period);
    ReadPerSignal(creator, "Width", PortWidth, 0.5, width);
    ReadPerSignal(creator, "RiseTime", PortWidth, 0.0, riseTime);
    ReadPerSignal(creator, "Delay", PortWidth, 0.0, delay);
    ReadPerSignal(creator, "Bias", PortWidth, 0.0, bias);
    for (int i = 0; i < PortWidth; ++i) {
        // The period divides the time: zero is as wrong as negative.
        if (period[i] <= 0.0)
            creator->RaiseParameterError("Period", "Must be greater than zero");
        if (width[i] < 0.0)
            creator->RaiseParameterError("Width", "Must be greater than zero");
        if (riseTime[i] < 0.0)
            creator->RaiseParameterError("RiseTime", "Must be greater than zero");
        // Both edges lie inside the width, so it must hold two rise times; otherwise the falling
        // edge would begin before the rising one had ended.
        if (width[i] < 2.0 * riseTime[i])
            creator->RaiseParameterError("RiseTime", "Must smaller than Width/2");
    }
}

void CPulse::ComputeSignal(double T) {
    for (int i = 0; i < PortWidth; ++i) {
        const double a = amplitude[i];
        const double p = period[i];
        const double w = width[i];
        const double r = riseTime[i];
        const double b = bias[i];
        // With no delay the pulse is centred on the start of the period. For period 1, width 0.5
        // and rise time 0.1 the signal is high until 0.15, falls until 0.25, stays low until 0.75
        // and rises until 0.85.
        const double start = std::floor(T / p) * p + delay[i];
        const double nextRise = start + p - w / 2.0; // foot of the next pulse's rising edge
        const double fallEnd = start + w / 2.0;      // foot of this pulse's falling edge
        // With a rise time of 0 neither edge branch below can be reached, so a / r never divides
        // by zero.
        if (fallEnd - r < T && T < nextRise + r) {
            if (T > nextRise) {
                derivative[i] = a / r;
                signal[i] = b + (T - nextRise) * a / r;
            } else if (T < fallEnd) {
                derivative[i] = -a / r;
                // In the example above T = 0.2 is 0.05 into the falling edge, which gives Bias
                // plus half the amplitude.
                signal[i] = b + a - (T - (fallEnd - r)) * a / r;
            } else {
                signal[i] = b;
                derivative[i] = 0.0;
            }
        } else {
            signal[i] = b + a;
            derivative[i] = 0.0;
        }
    }
}
