#include "IKvIntegrator.h"
#include "ModelTest.h"
#include "OdeModels.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using odetest::OdeModel;
using testsupport::ModelTest;

namespace {

// The largest error of the end state against the closed form.
double EndError(const OdeModel& model, const std::string& settings) {
    ModelTest test(model.name);
    auto sim = test.Build(odetest::EngineXml(model, settings));
    const odetest::RunResult run = odetest::RunAgainstExact(*sim, model);
    EXPECT_EQ(run.lastStep, StepResult::kEnded);
    const std::vector<double> exact = model.exact(run.endTime);
    double error = 0.0;
    for (size_t i = 0; i < exact.size(); ++i)
        error = std::max(error, std::fabs(run.endStates[i] - exact[i]));
    return error;
}

double FixedStepError(const OdeModel& model, int method, double h) {
    return EndError(model, "INTEGRATORMETHOD=\"" + std::to_string(method) + "\" STEPSIZE=\"" +
                               odetest::Num(h) + "\" TOUTPUT=\"0,0:0.5:2,2\"");
}

} // namespace

// Halving the step divides the global error by 2^p for a method of order p.
TEST(ClassicSolvers, GlobalErrorFallsAtTheOrder) {
    struct Case {
        const char* solver;
        int method;
        double h;
        double order;
    };
    const Case cases[] = {
        {"Euler1", 0, 0.02, 1.0},
        {"Heun", 4, 0.02, 2.0},
        {"RKCK45", 2, 0.1, 4.0},
        {"StableSolver", 1, 0.02, 1.0},
    };
    for (const OdeModel* model : {&odetest::Decay(), &odetest::Oscillator()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(model->name) + " " + c.solver);
            const double coarse = FixedStepError(*model, c.method, c.h);
            const double fine = FixedStepError(*model, c.method, c.h / 2);
            EXPECT_NEAR(std::log2(coarse / fine), c.order, 0.25);
        }
    }
}

// With step-size control every accepted step stays within the requested tolerance, so
// that the global error is at most the sum of the steps' errors, also after many periods of
// the oscillator (where errors are not damped out).
TEST(ClassicSolvers, ControlledRk45MeetsItsTolerance) {
    struct Case {
        const OdeModel* model;
        const char* span;
        double tol;
        double maxState; // largest |state| of the solution
    };
    const Case cases[] = {
        {&odetest::Decay(), "0,0:1:10,10", 1e-6, 1.0},
        {&odetest::Decay(), "0,0:1:10,10", 1e-9, 1.0},
        {&odetest::Oscillator(), "0,0:1:31.4,31.4", 1e-6, 2.0},
        {&odetest::Oscillator(), "0,0:1:31.4,31.4", 1e-9, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model->name) + " tolerance " + odetest::Num(c.tol));
        ModelTest test(c.model->name);
        const std::string tol = odetest::Num(c.tol);
        auto sim = test.Build(odetest::EngineXml(*c.model, "INTEGRATORMETHOD=\"2\" ABSTOL=\"" +
                                                               tol + "\" RELTOL=\"" + tol +
                                                               "\" TOUTPUT=\"" + c.span + "\""));
        const odetest::RunResult run = odetest::RunAgainstExact(*sim, *c.model, c.tol);
        EXPECT_EQ(run.lastStep, StepResult::kEnded);
        EXPECT_LE(run.maxLocalRatio, 1.0);
        EXPECT_LT(run.maxError, c.tol * (1 + c.maxState) * static_cast<double>(run.engineSteps));
    }
}

// Controlled steps grow far beyond the output interval on smooth solutions. Rows between
// two steps follow the solution (a cubic through both ends and their slopes), not a
// straight line between the ends: x' = t gives t^2 / 2 exactly, and the oscillator's rows
// stay near its tolerance although its steps span several rows.
TEST(ClassicSolvers, RowsBetweenLongStepsFollowTheSolution) {
    {
        ModelTest test("rows_ramp");
        EXPECT_EQ(test.Run(testsupport::ModelXml(
                      "TOUTPUT=\"0,0:0.25:4,4\" FILEOUTPUT=\"object.I:states\"",
                      "<Lib LibName=\"base\" SimObject=\"Src/Clock\" Name=\"C\"/>"
                      "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"I\"/>",
                      "<Connection I.In=\"C.SimTime\"/>", "<InitialCondition I.State=\"0\"/>")),
                  StepResult::kEnded);
        const auto table = test.Results();
        ASSERT_EQ(table.times.size(), 17u);
        const auto x = table.Column("I", "State_0");
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], table.times[i] * table.times[i] / 2, 1e-6 * (1 + x[i]));
    }
    {
        const OdeModel& model = odetest::Oscillator();
        ModelTest test("rows_oscillator");
        EXPECT_EQ(test.Run(odetest::EngineXml(
                      model, "RELTOL=\"1e-8\" ABSTOL=\"1e-10\" TOUTPUT=\"0,0:0.01:10,10\"")),
                  StepResult::kEnded);
        const auto table = test.Results();
        ASSERT_GT(table.times.size(), 900u);
        double worst = 0.0;
        for (size_t r = 0; r < table.times.size(); ++r) {
            const auto exact = model.exact(table.times[r]);
            for (size_t i = 0; i < exact.size() && i < table.rows[r].size(); ++i)
                worst = std::max(worst, std::fabs(table.rows[r][i] - exact[i]));
        }
        EXPECT_LT(worst, 1e-5); // a straight line between the steps is off by 3e-4
    }
}
