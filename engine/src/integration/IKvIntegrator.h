#pragma once

#include "IStateUpdater.h"
#include "StepResult.h"

#include <string>

class PaceWaiter;

// What the simulation object and the C interface drive: the classic integrator and the
// SUNDIALS integrator implement it.
class IKvIntegrator {
public:
    virtual ~IKvIntegrator() = default;
    // A StepResult: kRunning, kEnded, or kSolverFailed.
    virtual int Step() = 0;
    // After a step gave kSolverFailed: the reason, as the integrator logged it.
    virtual std::string FailureText() const { return std::string(); }
    virtual int RunToEnd() = 0;
    // The elapsed fraction of the simulated span.
    virtual double GetProgress() = 0;
    virtual void CopyStoredStates(double** states, double* times) = 0;
    virtual int GetNumStoredSteps() = 0;
    virtual bool IsFinished() = 0;
    // The current state vector, owned by the integrator and valid until the next step.
    virtual double* GetStates() = 0;
    virtual double GetTime() = 0;
    // The run's end time as the integrator read it; infinity for a run without end.
    virtual double GetEndTime() const = 0;
    virtual void PrintStates() = 0;
    // Writes a pending final-state file now (otherwise the destructor does); raises
    // CExceptions when the final states could not be written, now or when the run ended.
    virtual void WriteFinalStates() {}
    // Steps end no later than time: the step that would pass it, or end within rounding
    // short of it, ends on it exactly. Infinity lifts the limit. A host that exchanges
    // values at given times (a co-simulation master) needs the states there, not one step
    // later.
    virtual void SetStepLimit(double time) = 0;

    // Whether a step of h from t reaches the limit: past it, or short of it by no more
    // than the slack, which covers the rounding of the times.
    static bool ReachesLimit(double t, double h, double limit);
    static double LimitSlack(double h, double limit);

    // Where real-time pacing waits (borrowed, null to sleep); integrators that do not pace
    // ignore it.
    virtual void SetPaceWaiter(PaceWaiter*) {}

    // Writes straight into a state vector of known length; a run outside it is an error.
    class DirectStateUpdater final : public IStateUpdater {
    public:
        DirectStateUpdater(double* states, int count) : states_(states), count_(count) {}
        void SetStates(int firstIndex, const double* values, int count) override;

    private:
        double* states_;
        int count_;
    };
};
