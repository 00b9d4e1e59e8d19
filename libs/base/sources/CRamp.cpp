/*
 * Computes a straight transition between two values and its slope for each signal. The constructor
 * reads the four parameters and reports near-zero durations; ComputeSignal tests the same limit,
 * so such a ramp becomes a step without a division.
 */
#include "CRamp.h"

#include "ISimObjectCreator.h"

namespace {
// Below this duration the slope is not worth computing [s].
constexpr double kMinDuration = 2.220446049250313e-13;
} // namespace

CRamp::CRamp(std::string name_, ISimObjectCreator* creator) : CSrcBase(std::move(name_), creator) {
    ReadSignalParameter("StartValue", startValue, 0.0, creator);
    ReadSignalParameter("StopValue", stopValue, 1.0, creator);
    ReadSignalParameter("StartTime", startTime, 0.0, creator);
    ReadSignalParameter("StopTime", stopTime, 1.0, creator);
    bool told = false;
    for (int i = 0; i < PortWidth; ++i) {
        if (startTime[i] > 0.0 && startTime[i] > stopTime[i])
            creator->RaiseError("Stop time must be higher than or equal to start time.");
        // One message is enough for the whole object, however many signals are this short.
        if (!told && stopTime[i] - startTime[i] < kMinDuration) {
            creator->Info("Start time and stop time is very close, and derivative output\t\t\t"
                          "port will always be set to zero.");
            told = true;
        }
    }
}

void CRamp::ComputeSignal(double T) {
    for (int i = 0; i < PortWidth; ++i) {
        const double duration = stopTime[i] - startTime[i];
        // Tested first, so a short ramp still reaches its stop value. With start and stop both 2,
        // T = 2 gives the mean and later times the stop value.
        if (T > stopTime[i] && stopTime[i] > 0.0) {
            signal[i] = stopValue[i];
            derivative[i] = 0.0;
        } else if (T < startTime[i]) {
            signal[i] = startValue[i];
            derivative[i] = 0.0;
        } else if (duration < kMinDuration) {
            signal[i] = (startValue[i] + stopValue[i]) / 2.0;
            derivative[i] = 0.0;
        } else {
            // The duration is at least kMinDuration here. From 0 to 1 between 1 s and 3 s the
            // slope is 0.5, so T = 2 gives 0.5.
            const double slope = (stopValue[i] - startValue[i]) / duration;
            signal[i] = startValue[i] + slope * (T - startTime[i]);
            derivative[i] = slope;
        }
    }
}
