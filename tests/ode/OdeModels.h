#pragma once

#include <string>
#include <vector>

class CKvSim;

namespace odetest {

// An ODE with a closed-form solution, written as the sections of a model file built from
// base-library blocks. The same sections run under either integrator.
struct OdeModel {
    const char* name;
    std::string objects;
    std::string connections;
    std::string initialization;
    std::string output; // output selection: the integrators' outputs
    // The solution at time t (the start is 0), in state-vector order.
    std::vector<double> (*exact)(double t);
    // The exact solution h later from the state x (the systems are time-invariant); null
    // for a forced system.
    std::vector<double> (*flow)(const double* x, double h);
};

// y' = -y, y(0) = 1.
const OdeModel& Decay();
// x'' = -4 x, x(0) = 1, x'(0) = 0: period pi.
const OdeModel& Oscillator();
// y1' = -y1, y2' = -1e6 (y2 - y1), y(0) = (1, 0): eigenvalues -1 and -1e6.
const OdeModel& Stiff();

// A mass of 2 kg on a linear spring (8 N/m, relaxed 1 m) from the origin, with a viscous
// damper of 0.4 N s/m: x'' = -4 (x - 1) - 0.2 x' along x from x(0) = 1.5 at rest. States
// Pos (3) then Vel (3) of the mass.
const OdeModel& SpringDamper();
// The same oscillator for u = x - 1 from integrators, gains and a sum.
const OdeModel& BlockDamper();
// x' = step(t - 0.3), x(0) = 0: a step source switching from 0 to 1 at 0.3 s.
const OdeModel& StepIntegral();
// x' = r(t) - x, x(0) = 0, with r = 0 up to 1 s, rising at 1/s to 5 at 6 s and held there:
// from a ramp source, or from the clock through a bias and a saturation.
const OdeModel& RampLag();
const OdeModel& ClockLag();

// A number as a model-file value, all digits kept.
std::string Num(double value);

// A whole model text; settings are the attributes of the integrator element.
std::string EngineXml(const OdeModel& model, const std::string& settings);
std::string SundialsXml(const OdeModel& model, const std::string& settings);

struct RunResult {
    int lastStep = 0;      // the last step result
    long engineSteps = 0;  // steps the simulation object took
    double maxError = 0.0; // largest |state - closed form| after any step
    // Largest error of one step against the exact flow from the state it started from
    // (against the closed form for a forced system), scaled as the error controls scale
    // it: |error| / (tol |state| + tol).
    double maxLocalRatio = 0.0;
    double endTime = 0.0;
    std::vector<double> endStates;
};

// Steps the simulation to its end and compares the states with the closed form after
// every step; tol scales the local errors.
RunResult RunAgainstExact(CKvSim& sim, const OdeModel& model, double tol = 1.0);

} // namespace odetest
