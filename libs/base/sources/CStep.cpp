/*
 * Switches each signal between two levels by time alone; the derivative is never written, so it
 * keeps the zeros set by the base constructor.
 */
#include "CStep.h"

#include "ISimObjectCreator.h"

CStep::CStep(std::string name_, ISimObjectCreator* creator) : CSrcBase(std::move(name_), creator) {
    ReadSignalParameter("StartValue", startValue, 0.0, creator);
    ReadSignalParameter("StopValue", stopValue, 1.0, creator);
    ReadSignalParameter("StartTime", startTime, 0.0, creator);
    ReadSignalParameter("StopTime", stopTime, 1.0, creator);
    for (int i = 0; i < PortWidth; ++i)
        if (stopTime[i] > 0.0 && stopTime[i] < startTime[i])
            creator->RaiseError("Stop time must be higher than or equal to start time.");
}

void CStep::ComputeSignal(double T) {
    for (int i = 0; i < PortWidth; ++i) {
        // With start 1 and stop 3, both T = 1 and T = 3 give the stop value.
        const bool on = T >= startTime[i] && (stopTime[i] <= 0.0 || T <= stopTime[i]);
        signal[i] = on ? stopValue[i] : startValue[i];
    }
}
