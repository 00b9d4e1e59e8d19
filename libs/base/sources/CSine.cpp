/*
 * Converts every parameter to rad/s, rad and seconds once at construction, so that ComputeSignal
 * fills value and derivative from a single formula per signal.
 */
#include "CSine.h"

#include "ISimObjectCreator.h"
#include "PhysicalConstants.h"

#include <cmath>

namespace {
constexpr double kRadPerDeg = kPi / 180.0;
} // namespace

CSine::CSine(std::string name_, ISimObjectCreator* creator) : CSrcBase(std::move(name_), creator) {
    // The vector first holds whichever parameter was given, periods or frequencies; the result
    // tells which conversion applies. Zero periods are reported before the division below.
    if (ReadAlternativeParameter("PeriodS", 1.0, "FHz", 1.0, frequency, creator)) {
        for (double p : frequency)
            if (p == 0.0)
                creator->RaiseParameterError("PeriodS", "Must not be zero");
        for (double& w : frequency)
            w = kTwoPi / w;
    } else {
        for (double& w : frequency)
            w = kTwoPi * w;
    }
    if (ReadAlternativeParameter("PhaseDeg", 0.0, "PhaseRad", 0.0, phase, creator))
        for (double& p : phase)
            p *= kRadPerDeg;
    ReadSignalParameter("Amplitude", amplitude, 1.0, creator);
    ReadSignalParameter("Bias", bias, 0.0, creator);
    ReadSignalParameter("StartTime", startTime, 0.0, creator);
    ReadSignalParameter("StopTime", stopTime, -1.0, creator);
    for (int i = 0; i < PortWidth; ++i)
        if (stopTime[i] > 0.0 && stopTime[i] <= startTime[i])
            creator->RaiseError("Stop time must be higher than start time or less than zero (to "
                                "specify no infinity duration.");
}

void CSine::ComputeSignal(double T) {
    for (int i = 0; i < PortWidth; ++i) {
        const double w = frequency[i];
        // The stop time itself is excluded, so the derivative is already 0 there while the value
        // runs on unbroken.
        if (T >= startTime[i] && (stopTime[i] < 0.0 || T < stopTime[i])) {
            const double theta = w * (T - startTime[i]) + phase[i];
            signal[i] = amplitude[i] * std::sin(theta) + bias[i];
            derivative[i] = w * amplitude[i] * std::cos(theta);
        } else {
            // The angle is frozen at the nearer end: with w = 2, start 1, stop 3 and phase 0, T =
            // 5 gives 2 * (3 - 1) = 4 rad.
            const double theta =
                T <= startTime[i] ? phase[i] : w * (stopTime[i] - startTime[i]) + phase[i];
            signal[i] = amplitude[i] * std::sin(theta) + bias[i];
            derivative[i] = 0.0;
        }
    }
}
