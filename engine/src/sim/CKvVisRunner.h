#pragma once

#include "CKvVis.h"
#include "RealTimePacer.h"

// Adds the run loop of Simulate: advance a target time and step towards it within a
// wall-clock budget.
class CKvVisRunner : public CKvVis, private PaceWaiter {
public:
    using CKvVis::CKvVis;

    // Target += dt; steps until the integrator reaches it, the budget [s] of wall time is
    // spent, or a step ends or fails. Returns a StepResult: kRunning, kFailed or kEnded;
    // kEnded at once when the end time has been passed before the call.
    int Simulate(double dt, double& elapsedSeconds, double budgetSeconds);
    // Steps until the integrator's time is the given time exactly, its last step ending
    // there, or until the budget [s] of wall time is spent or a step ends or fails; the
    // target of Simulate moves to the time reached. Returns kRunning, kFailed or kEnded.
    int SimulateUntil(double time, double& elapsedSeconds, double budgetSeconds);

private:
    // A paced step waits here: the view keeps drawing its frames on their timing and so
    // answers its window, ESC and the camera keys; without a view the run sleeps.
    void WaitUntil(Clock::time_point deadline) override;

    double targetTime = 0.0;
};
