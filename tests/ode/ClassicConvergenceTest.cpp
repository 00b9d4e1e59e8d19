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

// Rows between two steps lie on the straight line between the two accepted states, and
// writing them evaluates nothing that could change the run: the steps of a run with a row
// every 0.01 are those of the same run with a row after every step, and each of its rows
// is the linear blend of the step rows around it.
TEST(ClassicSolvers, RowsBetweenStepsAreLinearBetweenTheAcceptedStates) {
    const OdeModel& model = odetest::Oscillator();
    const auto run = [&](const char* name, const char* toutput) {
        ModelTest test(name);
        EXPECT_EQ(test.Run(odetest::EngineXml(
                      model,
                      std::string("RELTOL=\"1e-8\" ABSTOL=\"1e-10\" TOUTPUT=\"") + toutput + "\"")),
                  StepResult::kEnded);
        return test.Results();
    };
    // Up to 20, so that the step that passes the end has its row too.
    const auto steps = run("rows_steps", "0,0:20,10");
    const auto rows = run("rows_grid", "0,0:0.01:10,10");
    ASSERT_GT(steps.times.size(), 10u);
    ASSERT_EQ(rows.times.size(), 1001u);
    // Steps several row intervals long: most rows lie strictly between two steps.
    ASSERT_LT(2 * steps.times.size(), rows.times.size());
    size_t k = 0;
    for (size_t r = 0; r < rows.times.size(); ++r) {
        const double T = rows.times[r];
        while (k + 2 < steps.times.size() && steps.times[k + 1] < T)
            ++k;
        const double t0 = steps.times[k], t1 = steps.times[k + 1];
        ASSERT_LE(t0, T);
        ASSERT_LE(T, t1);
        const double theta = (T - t0) / (t1 - t0);
        for (size_t i = 0; i < rows.rows[r].size(); ++i) {
            const double x0 = steps.rows[k][i], x1 = steps.rows[k + 1][i];
            // The file keeps seven digits of states and times; a curve through the ends
            // would be 1e-4 off.
            const double slope = (x1 - x0) / (t1 - t0);
            EXPECT_NEAR(rows.rows[r][i], x0 + theta * (x1 - x0),
                        1e-6 * (1 + std::fabs(x1) + std::fabs(slope)))
                << "row at " << T;
        }
    }
}

// A step input of 1 from 0.3 into an integral, Euler steps of 1: the steps give the integral
// 0, 0, 1, 2 at 0, 1, 2, 3 (each step takes the input at its start). Rows between steps lie
// on the line between those values, so the integral is never below 0, and the input shown in
// each row is the one due at the row's time: 0 at 0.1 and 0.2, 1 from 0.3.
TEST(ClassicSolvers, RowsOfAStepInputShowTheirOwnTime) {
    ModelTest test("rows_step_input");
    EXPECT_EQ(test.Run(testsupport::ModelXml(
                  "INTEGRATORMETHOD=\"0\" STEPSIZE=\"1\" TOUTPUT=\"0,0:0.1:3,3\" "
                  "FILEOUTPUT=\"union(object.I:states,object.U:port.Out)\"",
                  "<Lib LibName=\"base\" SimObject=\"Src/Step\" Name=\"U\" StartTime=\"0.3\" "
                  "StopTime=\"0\" StartValue=\"0\" StopValue=\"1\"/>"
                  "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"I\"/>",
                  "<Connection I.In=\"U.Out\"/>", "<InitialCondition I.State=\"0\"/>")),
              StepResult::kEnded);
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 31u);
    const auto x = table.Column("I", "State_0");
    const auto u = table.Column("U", "Out_0");
    const double atSteps[] = {0.0, 0.0, 1.0, 2.0};
    for (size_t r = 0; r < table.times.size(); ++r) {
        const double T = table.times[r];
        SCOPED_TRACE("row at " + std::to_string(T));
        const auto k = std::min<size_t>(static_cast<size_t>(T + 1e-9), 2);
        const double expected =
            atSteps[k] + (T - static_cast<double>(k)) * (atSteps[k + 1] - atSteps[k]);
        EXPECT_NEAR(x[r], expected, 1e-12);
        EXPECT_GE(x[r], 0.0);
        EXPECT_EQ(u[r], r >= 3 ? 1.0 : 0.0);
    }
}
