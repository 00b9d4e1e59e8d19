// Objects whose outputs hold no state of their own (a spring, step and ramp sources) under
// the integrators: a Runge-Kutta step asks for its stages out of time order, starts the next
// step at the previous end with other states and goes back after a rejected step, so each
// read must answer for its own time and states for the methods to keep their order and
// their error control.
#include "IKvIntegrator.h"
#include "ModelTest.h"
#include "OdeModels.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using odetest::Num;
using odetest::OdeModel;
using testsupport::ModelTest;

namespace {

odetest::RunResult Run(const OdeModel& model, const std::string& xml, double tol = 1.0) {
    ModelTest test(model.name);
    auto sim = test.Build(xml);
    const odetest::RunResult run = odetest::RunAgainstExact(*sim, model, tol);
    EXPECT_EQ(run.lastStep, StepResult::kEnded);
    return run;
}

odetest::RunResult FixedRk45(const OdeModel& model, double h, double end) {
    const std::string e = Num(end);
    return Run(model, odetest::EngineXml(model, "INTEGRATORMETHOD=\"2\" STEPSIZE=\"" + Num(h) +
                                                    "\" TOUTPUT=\"0,0:0.5:" + e + "," + e + "\""));
}

odetest::RunResult ControlledRk45(const OdeModel& model, double tol, double end) {
    const std::string e = Num(end), t = Num(tol);
    return Run(model,
               odetest::EngineXml(model, "INTEGRATORMETHOD=\"2\" ABSTOL=\"" + t + "\" RELTOL=\"" +
                                             t + "\" TOUTPUT=\"0,0:0.5:" + e + "," + e + "\""),
               tol);
}

odetest::RunResult Cvodes(const OdeModel& model, double tol, double end) {
    const std::string t = Num(tol);
    return Run(model, odetest::SundialsXml(model, "t_end=\"" + Num(end) +
                                                      "\" dt=\"0.1\" print_step_info=\"0\" "
                                                      "reltol=\"" +
                                                      t + "\" abstol=\"" + t + "\""));
}

} // namespace

// Fixed-step RKCK45 keeps its fourth order on the mass on a spring, and is as accurate as on
// the same oscillator built from integrators and gains.
TEST(SpringOscillator, FixedStepRk45HasOrderFour) {
    const double end = 4.0;
    const double coarse = FixedRk45(odetest::SpringDamper(), 0.02, end).maxError;
    const double fine = FixedRk45(odetest::SpringDamper(), 0.01, end).maxError;
    EXPECT_NEAR(std::log2(coarse / fine), 4.0, 0.25) << coarse << " " << fine;
    const double blocks = FixedRk45(odetest::BlockDamper(), 0.01, end).maxError;
    EXPECT_NEAR(fine, blocks, 0.05 * blocks);
}

// Under step-size control every accepted step stays within its tolerance and the global
// error falls with the tolerance; CVODES the same.
TEST(SpringOscillator, ErrorFallsWithTheTolerance) {
    const double end = 10.0, amplitude = 1.5;
    double previous = 1.0;
    for (const double tol : {1e-4, 1e-6, 1e-8}) {
        SCOPED_TRACE("RKCK45 tolerance " + Num(tol));
        const odetest::RunResult run = ControlledRk45(odetest::SpringDamper(), tol, end);
        EXPECT_LE(run.maxLocalRatio, 1.0);
        EXPECT_LT(run.maxError, tol * (1 + amplitude) * static_cast<double>(run.engineSteps));
        EXPECT_LT(run.maxError, previous / 10) << run.maxError;
        previous = run.maxError;
    }
    previous = 1.0;
    for (const double tol : {1e-5, 1e-7, 1e-9}) {
        SCOPED_TRACE("CVODES tolerance " + Num(tol));
        const double error = Cvodes(odetest::SpringDamper(), tol, end).maxError;
        EXPECT_LT(error, 2000 * tol);
        EXPECT_LT(error, previous / 10) << error;
        previous = error;
    }
}

// x' = step(t - 0.3) under the default controlled RKCK45 (tolerances 1e-4): x = t - 0.3 once
// the step is past, within the tolerance tol (1 + |x|).
TEST(GatedSources, StepIntegralMeetsTheTolerance) {
    const OdeModel& model = odetest::StepIntegral();
    const odetest::RunResult run =
        ::Run(model, odetest::EngineXml(model, "TOUTPUT=\"0,0:0.5:3,3\""));
    EXPECT_LT(run.maxError, 1e-4 * (1 + 2.7)) << run.maxError;
    EXPECT_NEAR(run.endStates[0], run.endTime - 0.3, 1e-4 * (1 + 2.7));
}

// A lag driven by a ramp source is as accurate, for as many steps, as the same lag driven
// by the clock through a bias and a saturation.
TEST(GatedSources, RampDrivesAsAccuratelyAsTheClock) {
    for (const double tol : {1e-6, 1e-9}) {
        SCOPED_TRACE("tolerance " + Num(tol));
        const odetest::RunResult ramp = ControlledRk45(odetest::RampLag(), tol, 10.0);
        const odetest::RunResult clock = ControlledRk45(odetest::ClockLag(), tol, 10.0);
        EXPECT_LT(clock.maxError, tol * (1 + 5) * static_cast<double>(clock.engineSteps));
        EXPECT_LE(ramp.maxError, 1.01 * clock.maxError + 1e-15)
            << ramp.maxError << " against " << clock.maxError;
        EXPECT_LE(ramp.engineSteps, clock.engineSteps + 1);
    }
}
