#include "CKvVisRunner.h"

#include "IKvIntegrator.h"
#include "WallClock.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// How often a waiting run looks whether a frame is due: well below the frame period.
constexpr std::chrono::milliseconds kFramePoll(2);

// Pacing waits through the runner only while Simulate runs: a single step renders nothing.
class WaiterScope {
public:
    WaiterScope(IKvIntegrator& integrator, PaceWaiter* waiter) : integrator_(integrator) {
        integrator_.SetPaceWaiter(waiter);
    }
    ~WaiterScope() { integrator_.SetPaceWaiter(nullptr); }
    WaiterScope(const WaiterScope&) = delete;
    WaiterScope& operator=(const WaiterScope&) = delete;

private:
    IKvIntegrator& integrator_;
};

} // namespace

int CKvVisRunner::Simulate(double dt, double& elapsedSeconds, double budgetSeconds) {
    targetTime += dt;
    const int64_t start = SteadyMilliseconds();
    elapsedSeconds = 0.0;
    double used = 0.0;
    const WaiterScope waiting(*integrator, this);
    // Once the end time has been passed (by Simulate or by single steps) every call says
    // so, whatever its target: the step call returns the end again and prints its banner.
    if (integrator->IsFinished())
        return StepAndRender();
    // The time adds up its steps and the target its increments: a time that rounding
    // leaves a hair short of the target has reached it, or a host stepping in increments
    // of 0.25 over steps of 0.01 would get a whole extra step now and then.
    const double reached = targetTime - 1e-9 * std::fabs(dt);
    // The budget is checked before each step, so a positive budget allows at least one
    // step and a step is never cut short.
    while (used < budgetSeconds) {
        if (integrator->GetTime() >= reached)
            break;
        const int result = StepAndRender();
        used = static_cast<double>(SteadyMilliseconds() - start) / 1000.0;
        elapsedSeconds = used;
        if (result != StepResult::kRunning)
            return result;
    }
    return StepResult::kRunning;
}

int CKvVisRunner::SimulateUntil(double time, double& elapsedSeconds, double budgetSeconds) {
    const int64_t start = SteadyMilliseconds();
    elapsedSeconds = 0.0;
    double used = 0.0;
    int result = StepResult::kRunning;
    const WaiterScope waiting(*integrator, this);
    integrator->SetStepLimit(time);
    while (used < budgetSeconds && integrator->GetTime() < time) {
        result = StepAndRender();
        used = static_cast<double>(SteadyMilliseconds() - start) / 1000.0;
        elapsedSeconds = used;
        if (result != StepResult::kRunning)
            break;
    }
    integrator->SetStepLimit(HUGE_VAL);
    targetTime = integrator->GetTime();
    return result;
}

void CKvVisRunner::WaitUntil(Clock::time_point deadline) {
    if (!HasView()) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    while (Clock::now() < deadline) {
        RenderIfTime2(true);
        std::this_thread::sleep_until(std::min(deadline, Clock::now() + kFramePoll));
    }
}
