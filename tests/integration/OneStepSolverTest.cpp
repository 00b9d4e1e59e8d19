/*
 * Checks four one-step solvers at two levels. The first tests call Step, Interpolate and the
 * step-size rules directly and compare with values worked out by hand. The later ones run whole
 * integrations through the harness and measure the error of the recorded rows against the
 * closed-form solution, first for the order with fixed steps, then for the tolerance under step
 * control.
 */
#include "CEuler1.h"
#include "CSolHeun.h"
#include "CSolRK45.h"
#include "CStableSolver.h"
#include "FakeModel.h"
#include "IntegratorHarness.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testmodels::FakeModel;

// dx/dt = t: the stage times matter, the states do not.
class TimeSlope : public FakeModel {
public:
    // Ramp supplies the single state, which is why OdeFcn fills just dXdT[0].
    TimeSlope() : FakeModel(testmodels::Ramp()) {}
    bool OdeFcn(double T, const double*, double* dXdT, bool) override {
        dXdT[0] = T;
        return true;
    }
};

using SolverFactory = std::function<std::unique_ptr<COdeSolver>(ModelStructure_Interface*)>;

// Gives solvers of different types one signature, so that they fit in one case table and every
// case starts with a fresh solver.
template <class Solver>
SolverFactory Factory() {
    return [](ModelStructure_Interface* m) { return std::make_unique<Solver>(m); };
}

// Put into err before a step. Finding it there afterwards shows that the solver gives no error
// estimate.
constexpr double kUntouched = 99.0;

TEST(OneStepSolvers, SingleStepOnTimeSlope) {
    // One step of 0.1 from x = 1 at T = 2: the exact answer is 1 + (2.1^2 - 2^2)/2 = 1.205.
    const double T = 2.0, h = 0.1;
    struct Case {
        const char* name;
        SolverFactory make;
        double x, err, accumulator;
    };
    // With T = 2 and h = 0.1, Euler gives 1.2 and Heun 1.205. Heun's err is the Euler result minus
    // its own, -0.005. For CStableSolver the accumulator is 2 + 4.04 + 6.12 + 8.24 + 10.4 = 30.8,
    // and 1 + 0.1 * 30.8 / 15 = 1.205333 is the new state.
    const Case cases[] = {
        {"CEuler1", Factory<CEuler1>(), 1.0 + h * T, kUntouched, T},
        {"CSolHeun", Factory<CSolHeun>(), 1.0 + h * T + h * h / 2, -h * h / 2, T},
        {"CSolRK45", Factory<CSolRK45>(), 1.205, 0.0, T},
        // Weighted mean of the slopes at T + 0.2 i h, i = 0..4, with weights (1..5)/15; the
        // accumulator keeps dX0 + 2 k1 + 3 k2 + 4 k3 + 5 k4.
        {"CStableSolver", Factory<CStableSolver>(), 1.0 + h * T + 8.0 / 15.0 * h * h, kUntouched,
         2.0 + 2 * 2.02 + 3 * 2.04 + 4 * 2.06 + 5 * 2.08},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimeSlope model;
        auto solver = c.make(&model);
        const double x = 1.0;
        // The caller supplies the slope at the start of the step, which is T here. Step may
        // overwrite it, so it is checked afterwards as the accumulator.
        double dx0 = T, xNew = 0.0, err = kUntouched;
        solver->Step(T, h, &x, &dx0, &xNew, &err);
        EXPECT_NEAR(xNew, c.x, 1e-14);
        EXPECT_NEAR(err, c.err, 1e-15);
        EXPECT_NEAR(dx0, c.accumulator, 1e-13);
        EXPECT_EQ(solver->StepsTaken(), 1u);
    }
}

TEST(OneStepSolvers, InterpolationAndVariableSteps) {
    struct Case {
        const char* name;
        SolverFactory make;
        bool variable;
        double exponent;
    };
    const Case cases[] = {
        {"CEuler1", Factory<CEuler1>(), false, 1.0 / 5},
        {"CSolHeun", Factory<CSolHeun>(), true, 1.0 / 3},
        {"CSolRK45", Factory<CSolRK45>(), true, 1.0 / 6},
        {"CStableSolver", Factory<CStableSolver>(), false, 1.0 / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModel model(testmodels::Oscillator(1.0));
        auto solver = c.make(&model);
        // A fixed-step solver refuses variable steps with an error code, while switching them off
        // succeeds for all four.
        EXPECT_EQ(solver->SetVariableStep(true),
                  c.variable ? IntegratorErrorCode::kNone : IntegratorErrorCode::kNoVariableStep);
        EXPECT_EQ(solver->SetVariableStep(false), IntegratorErrorCode::kNone);
        EXPECT_DOUBLE_EQ(solver->Exponent(), c.exponent);

        // The index names the row approached and the row after it is where the fraction starts.
        // Index 0 goes from b to a: 3 + 0.25 * (1 - 3) = 2.5 and -7 + 0.25 * 12 = -4. Index 1 goes
        // from a to b and gives 1.5.
        double a[2] = {1.0, 5.0}, b[2] = {3.0, -7.0}, out[2] = {0.0, 0.0};
        double* ring[2] = {a, b};
        // Before the first Step there is no interval to interpolate in, even though the ring holds
        // values.
        EXPECT_EQ(solver->Interpolate(0.25, out, 2, 0, ring), IntegratorErrorCode::kNoStepYet);
        const double x[2] = {1.0, 0.0};
        double dx[2] = {0.0, -1.0}, xNew[2], err[2];
        solver->Step(0.0, 0.1, x, dx, xNew, err);
        ASSERT_EQ(solver->Interpolate(0.25, out, 2, 0, ring), IntegratorErrorCode::kNone);
        EXPECT_DOUBLE_EQ(out[0], 3.0 + 0.25 * (1.0 - 3.0));
        EXPECT_DOUBLE_EQ(out[1], -7.0 + 0.25 * (5.0 + 7.0));
        // The last row wraps round to the first.
        ASSERT_EQ(solver->Interpolate(0.25, out, 2, 1, ring), IntegratorErrorCode::kNone);
        EXPECT_DOUBLE_EQ(out[0], 1.0 + 0.25 * (3.0 - 1.0));
    }
}

TEST(OneStepSolvers, StepSizeRules) {
    FakeModel model(testmodels::Decay());
    CSolRK45 solver(&model);
    const double tiny = 2.220446049250313e-16;
    // The last two arguments bound the new step. A tiny error would allow huge growth, but the
    // factor stops at 5, giving 0.5, and the upper bound then cuts it to 0.3. At an error of 1
    // just the factor 0.9 is left, so even an increase returns 0.09. A huge error shrinks the step
    // tenfold at most, to 0.01, unless the lower bound 0.05 is larger.
    EXPECT_DOUBLE_EQ(solver.IncreaseStepSize(0.1, tiny, 1e-60, 10.0), 0.5);
    EXPECT_DOUBLE_EQ(solver.IncreaseStepSize(0.1, tiny, 1e-60, 0.3), 0.3);
    EXPECT_DOUBLE_EQ(solver.IncreaseStepSize(0.1, 1.0, 1e-60, 10.0), 0.09);
    EXPECT_DOUBLE_EQ(solver.DecreaseStepSize(0.1, 1e30, 1e-60, 10.0), 0.01);
    EXPECT_DOUBLE_EQ(solver.DecreaseStepSize(0.1, 1e30, 0.05, 10.0), 0.05);
    // An error of 2 shrinks by 0.9 * 2^(-1.2/6).
    EXPECT_DOUBLE_EQ(solver.DecreaseStepSize(0.1, 2.0, 1e-60, 10.0),
                     0.1 * 0.9 * std::pow(2.0, -0.2));
}

// Global error at t = 1 and t = 2 with fixed steps h and h/2: the ratio shows the order.
TEST(OneStepSolvers, GlobalErrorFallsAtTheSolversOrder) {
    struct Case {
        const char* method;
        double h, lowest, highest;
    };
    // The RKCK45 range is wide enough to accept a measured order of four or five.
    const Case cases[] = {
        {"Euler1", 0.01, 0.9, 1.1},
        {"StableSolver", 0.01, 0.9, 1.1},
        {"Heun", 0.01, 1.9, 2.1},
        {"RKCK45", 0.05, 3.8, 5.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        double errors[2];
        for (int halved = 0; halved < 2; ++halved) {
            FakeModel model(testmodels::DampedRotation());
            testmodels::RunToEnd(
                model, testmodels::MakeOptions(c.method, c.h / (1 << halved), "0,0:1:2,2"));
            // The row at 0 is the start state, so the error comes from the rows at 1 and 2.
            ASSERT_EQ(model.rows.size(), 3u);
            errors[halved] = testmodels::MaxRowError(model);
        }
        // An error proportional to h^p falls by 2^p when h is halved, so the logarithm is p. A
        // ratio of 4 means order 2.
        const double order = std::log2(errors[0] / errors[1]);
        EXPECT_GE(order, c.lowest) << errors[0] << " " << errors[1];
        EXPECT_LE(order, c.highest) << errors[0] << " " << errors[1];
    }
}

// Step control keeps the true error of every accepted step within its tolerance
// (|x| rtol + atol): checked against the exact flow from the step's start, over ten time
// constants of a decay and twenty periods of an oscillation. The global error is then at
// most the sum of the steps' tolerances, and the run needs more steps when tightened.
TEST(OneStepSolvers, ControlledRk45MeetsItsTolerance) {
    struct Case {
        const char* name;
        testmodels::LinearOde ode;
        const char* outputTimes;
    };
    const double pi = std::acos(-1.0);
    // A range without an interval writes a row per step, so neighbouring rows are the two ends of
    // one accepted step.
    const Case cases[] = {
        {"decay", testmodels::Decay(), "0,0:10,10"},
        {"oscillator", testmodels::Oscillator(2.0 * pi), "0,0:20,20"},
    };
    for (const auto& c : cases) {
        size_t previousSteps = 0;
        for (const double tol : {1e-5, 1e-8}) {
            SCOPED_TRACE(std::string(c.name) + " tol " + std::to_string(tol));
            FakeModel model(c.ode);
            auto options = testmodels::MakeOptions("RKCK45", 0.0, c.outputTimes);
            options->absTol = tol;
            options->relTol = tol;
            testmodels::RunToEnd(model, std::move(options));
            // With hardly any rows the loop below would pass without checking much.
            ASSERT_GT(model.rows.size(), 10u);

            double worstLocal = 0.0, budget = 0.0;
            for (size_t k = 1; k < model.rows.size(); ++k) {
                const auto& from = model.rows[k - 1];
                const auto& to = model.rows[k];
                // Starting the exact flow at the computed state leaves out the errors of earlier
                // steps.
                const auto exact = c.ode.flow(from.x, to.t - from.t);
                double stepBudget = 0.0;
                for (size_t i = 0; i < exact.size(); ++i) {
                    // For |x| = 1 and tol = 1e-5 this allows 2e-5.
                    const double allowed = std::fabs(to.x[i]) * tol + tol;
                    worstLocal = std::max(worstLocal, std::fabs(to.x[i] - exact[i]) / allowed);
                    stepBudget = std::max(stepBudget, allowed);
                }
                budget += stepBudget;
            }
            EXPECT_LE(worstLocal, 1.0);
            EXPECT_LE(testmodels::MaxRowError(model), budget);
            // Trivial for the first tolerance, where previousSteps is 0. The run at 1e-8 must then
            // write more rows than the one at 1e-5.
            EXPECT_GT(model.rows.size(), previousSteps);
            previousSteps = model.rows.size();
        }
    }
}

} // namespace
