#pragma once

// What a step reports: the integrator's Step and RunToEnd, the simulation's step operations
// (PerformSingleStep, Simulate, SimulateUntil) and, through them, the C interface, which
// goes on while a step gives kRunning.
namespace StepResult {
constexpr int kSolverFailed = 0; // a SUNDIALS call failed and has logged why
constexpr int kRunning = 1;
constexpr int kFailed = 2; // the step ended on an error, or on an end asked for (ESC, a window
                           // closed, an exit block)
constexpr int kEnded = 3;  // the end time has been passed
} // namespace StepResult
