#include "CKvVisRunner.h"

#include "IKvIntegrator.h"
#include "WallClock.h"

int CKvVisRunner::Simulate(double dt, double& elapsedSeconds, double budgetSeconds) {
    targetTime += dt;
    const int64_t start = SteadyMilliseconds();
    elapsedSeconds = 0.0;
    double used = 0.0;
    // The budget is checked before each step, so a positive budget allows at least one
    // step and a step is never cut short.
    while (used < budgetSeconds) {
        if (integrator->GetTime() >= targetTime)
            break;
        const int result = StepAndRender();
        used = static_cast<double>(SteadyMilliseconds() - start) / 1000.0;
        elapsedSeconds = used;
        if (result != kRunning)
            return result;
    }
    return kRunning;
}
