/*
 * Drives the integrator on small linear systems whose behaviour is known in advance, and pins down
 * which settings it refuses, how it steps, how it judges errors and how a run ends. The tests set
 * options, have an integrator built on a FakeModel, then call Step or RunToEnd and compare time,
 * states, messages and the evaluations the model recorded. A step size above zero selects fixed
 * steps; zero hands the size to error control. A FakeModel gives out its initial states once, so a
 * second integrator cannot start from a model that has already served one.
 */
#include "CExceptions.h"
#include "CIntegratorError.h"
#include "FakeModel.h"
#include "IntegratorHarness.h"
#include "TestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using testmodels::FakeModel;
using testmodels::Harness;
using testmodels::MakeOptions;

// x' = 0: no time scale at all.
testmodels::LinearOde Still(size_t n) {
    // All matrix entries are zero and the constant term is left empty, which counts as zero, so
    // the derivative is exactly 0 and the n states stay at 1.
    return {"still",
            std::vector<double>(n * n, 0.0),
            {},
            std::vector<double>(n, 1.0),
            [](const std::vector<double>& x, double) { return x; }};
}

// Each row spoils one aspect of an otherwise valid configuration, so the expected code can only
// come from that aspect. The zero tolerances appear twice because they are refused for fixed steps
// too, not just under step control.
TEST(ClassicIntegrator, ConstructionErrors) {
    using Code = IntegratorErrorCode;
    struct Case {
        const char* name;
        const char* method;
        double step, absTol, relTol, hmin, hmax;
        bool initialStates;
        Code code;
    };
    const Case cases[] = {
        {"method without a solver", "RKF45", 0.1, 1e-4, 1e-4, 1e-60, 10, true,
         Code::kUnsupportedMethod},
        {"Euler1 under step control", "Euler1", 0.0, 1e-4, 1e-4, 1e-60, 10, true,
         Code::kNoVariableStep},
        {"StableSolver under step control", "StableSolver", 0.0, 1e-4, 1e-4, 1e-60, 10, true,
         Code::kNoVariableStep},
        {"both tolerances zero", "RKCK45", 0.0, 0.0, 0.0, 1e-60, 10, true, Code::kZeroTolerances},
        {"both tolerances zero, fixed step", "Heun", 0.1, 0.0, 0.0, 1e-60, 10, true,
         Code::kZeroTolerances},
        {"negative absolute tolerance", "RKCK45", 0.0, -1e-4, 1e-4, 1e-60, 10, true,
         Code::kNegativeAbsTol},
        {"negative relative tolerance", "Euler1", 0.1, 1e-4, -1e-4, 1e-60, 10, true,
         Code::kNegativeRelTol},
        {"negative maximum step", "RKCK45", 0.0, 1e-4, 1e-4, 1e-60, -1, true,
         Code::kNegativeMaxStep},
        {"maximum below minimum", "RKCK45", 0.0, 1e-4, 1e-4, 0.5, 0.1, true,
         Code::kMaxStepBelowMinStep},
        {"no initial states", "RKCK45", 0.0, 1e-4, 1e-4, 1e-60, 10, false, Code::kModelError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per row: GetInitialStates succeeds once per model, so sharing one could turn
        // a later row's error into the model error.
        FakeModel model(testmodels::Decay());
        model.hasInitialStates = c.initialStates;
        auto options = MakeOptions(c.method, c.step, "0,0:1:10,10");
        options->absTol = c.absTol;
        options->relTol = c.relTol;
        options->minStep = c.hmin;
        options->maxStep = c.hmax;
        EXPECT_EQ(testmodels::ConstructionError(model, std::move(options)),
                  CIntegratorErrorText(c.code));
    }

    // Logged at level 1 before it travels up.
    testsupport::CoutCapture out;
    Harness harness(1);
    FakeModel model(testmodels::Decay());
    EXPECT_THROW(harness.Make(model, MakeOptions("RKF45", 0.1, "10")), CExceptions);
    EXPECT_EQ(out.Text(), "ERROR!       The integration method in the input is not supported.\n");

    auto options = MakeOptions("Euler1", 0.1, "10");
    // The name is valid and only the index is overwritten, so the refusal has to come from
    // methodIndex itself and arrive as a CIntegratorError.
    options->methodIndex = 12;
    EXPECT_THROW(harness.Make(model, std::move(options)), CIntegratorError);
}

TEST(ClassicIntegrator, RegistersItselfOnlyWhenBuilt) {
    CPrintDuringExec log(0, 0, "", nullptr);
    CKvSimMgr registry(&log);
    registry.RegisterResource("CPrintDuringExec", &log);
    FakeModel model(testmodels::Decay());
    // The refused construction must leave neither a registry entry nor a used-up model. The next
    // integrator is built on the same model, which hands out its initial states once, so the
    // method has to be refused before the states are fetched.
    EXPECT_THROW(CKvIntegrator(&model, MakeOptions("RKF45", 0.1, "10"), &registry), CExceptions);
    EXPECT_EQ(registry.GetResource("CKvIntegrator"), nullptr);
    CKvIntegrator integrator(&model, MakeOptions("Euler1", 0.1, "10"), &registry);
    // The entry is compared with the address of the IKvIntegrator base, which need not equal the
    // address of the whole object.
    EXPECT_EQ(registry.GetResource("CKvIntegrator"), static_cast<IKvIntegrator*>(&integrator));
}

// The model sees the step flag set exactly once per step, at the step's start (after its
// state update); solver stages and the initial-step probe run with the flag clear.
TEST(ClassicIntegrator, StepFlagAndStateUpdate) {
    // probes counts the evaluations made during construction, and stagesPerStep those that follow
    // the flagged one within a step. RKCK45 with a fixed step thus evaluates the model 1 + 5 = 6
    // times per step, Euler1 just once.
    struct Case {
        const char* method;
        double step;
        size_t probes, stagesPerStep;
    };
    const Case cases[] = {
        {"Euler1", 0.1, 0, 0}, {"Heun", 0.1, 0, 1},    {"StableSolver", 0.1, 0, 4},
        {"RKCK45", 0.1, 0, 5}, {"RKCK45", 0.0, 11, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.step > 0 ? " fixed" : " controlled"));
        FakeModel model(testmodels::Decay());
        model.recordEvaluations = true;
        // Sets the state to 5 before the first step that starts at or after 0.25.
        bool reset = false;
        // With fixed steps of 0.1 the steps start at 0, 0.1, 0.2 and 0.3, so the reset fires at
        // the start of the fourth. The captured flag keeps it from firing again in later steps.
        model.stateUpdate = [&reset](double T, const double*, IStateUpdater* updater) {
            const double five = 5.0;
            if (T >= 0.25 && !reset) {
                updater->SetStates(0, &five, 1);
                reset = true;
            }
        };
        Harness harness;
        auto options = MakeOptions(c.method, c.step, "0,0:1:1,1");
        options->maxStep = 0.1;
        auto integrator = harness.Make(model, std::move(options));
        ASSERT_EQ(model.evaluations.size(), c.probes);
        for (const auto& e : model.evaluations)
            EXPECT_FALSE(e.flag);

        for (int k = 0; k < 5; ++k) {
            model.evaluations.clear();
            const double t = integrator->GetTime();
            const double x = integrator->GetStates()[0];
            // Remembered before the step so that the one step in which the reset fires can be told
            // apart: there the first evaluation must already see 5, in the others the state left
            // by the previous step.
            const bool resetBefore = reset;
            ASSERT_EQ(integrator->Step(), 1);
            // Only a lower bound holds for all cases, since a controlled step may repeat its
            // stages with a smaller size. The exact count is checked further down for fixed steps.
            ASSERT_GE(model.evaluations.size(), 1 + c.stagesPerStep);
            EXPECT_TRUE(model.evaluations[0].flag);
            EXPECT_EQ(model.evaluations[0].t, t);
            EXPECT_EQ(model.evaluations[0].x[0], reset && !resetBefore ? 5.0 : x);
            for (size_t i = 1; i < model.evaluations.size(); ++i)
                EXPECT_FALSE(model.evaluations[i].flag);
            if (c.step > 0.0) {
                EXPECT_EQ(model.evaluations.size(), 1 + c.stagesPerStep);
            }
        }
        EXPECT_TRUE(reset);
    }
}

TEST(ClassicIntegrator, StepSizeControl) {
    {
        // Defaults: the first step stays within a hundredth of the span 0..10.
        FakeModel model(testmodels::Decay());
        Harness harness;
        auto integrator = harness.Make(model, MakeOptions("RKCK45", 0.0, "0,0:1:10,10"));
        EXPECT_DOUBLE_EQ(integrator->GetStepSize(), 0.1);
    }
    {
        // No time scale: start at HMIN and grow by the largest factor, 5, per step.
        FakeModel model(Still(2));
        Harness harness;
        auto integrator = harness.Make(model, MakeOptions("Heun", 0.0, "0,0:1:10,10"));
        // With a zero derivative there is nothing to estimate a step from. The sizes then run
        // 1e-60, 5e-60, 25e-60, one factor of 5 per accepted step.
        EXPECT_EQ(integrator->GetStepSize(), 1e-60);
        integrator->Step();
        EXPECT_EQ(integrator->GetTime(), 1e-60);
        EXPECT_DOUBLE_EQ(integrator->GetStepSize(), 5e-60);
        integrator->Step();
        EXPECT_DOUBLE_EQ(integrator->GetStepSize(), 25e-60);
    }
}

TEST(ClassicIntegrator, ErrorNorms) {
    // 100 states, each error 0.2 of its tolerance: root-sum-square 2 (reject), largest
    // component 0.2 (accept).
    struct Case {
        bool rss;
        double norm;
    };
    for (const Case c : {Case{true, 2.0}, Case{false, 0.2}}) {
        SCOPED_TRACE(c.rss ? "rss" : "max");
        FakeModel model(Still(100));
        Harness harness;
        auto options = MakeOptions("RKCK45", 0.0, "10");
        options->useRssNorm = c.rss;
        auto integrator = harness.Make(model, std::move(options));
        // The tolerance of a state is relTol * |y| + absTol = 3e-4 + 1e-4 = 4e-4, so each error is
        // 8e-5. The root-sum-square is sqrt(100 * 0.2 * 0.2) = 2, while the largest ratio stays
        // 0.2 however many states there are.
        std::vector<double> y(100, 3.0), e(100, 0.2 * (3.0 * 1e-4 + 1e-4));
        EXPECT_NEAR(integrator->ErrorNorm(e.data(), y.data()), c.norm, 1e-12);
        std::fill(e.begin(), e.end(), 0.0);
        // Errors of exactly zero give the machine epsilon of a double, not 0, so the norm stays
        // positive.
        EXPECT_EQ(integrator->ErrorNorm(e.data(), y.data()), 2.220446049250313e-16);
    }
}

TEST(ClassicIntegrator, StepFailures) {
    {
        // A step rejected at HMIN: the state table, then code 11; the time stays.
        testsupport::CoutCapture out;
        FakeModel model(testmodels::Oscillator(1.0));
        Harness harness(2);
        auto options = MakeOptions("RKCK45", 0.0, "10");
        // Equal limits leave the controller no smaller step to try, and tolerances of 1e-12 make
        // sure that the step of 0.5 is rejected.
        options->minStep = 0.5;
        options->maxStep = 0.5;
        options->absTol = 1e-12;
        options->relTol = 1e-12;
        auto integrator = harness.Make(model, std::move(options));
        try {
            integrator->Step();
            FAIL() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()),
                      CIntegratorErrorText(IntegratorErrorCode::kStepTooSmall));
        }
        EXPECT_EQ(integrator->GetTime(), 0.0);
        const std::string text = out.Text();
        // The table shows the rejected step's result, not the state before it: x[0] is close to
        // cos(0.5) = 0.8776. Its row label joins the model's object name and state tag.
        EXPECT_NE(text.find("             The values and errors in the states are as follows:\n"
                            "             State name               State value    State error\n"
                            "             oscillator::x[0]         0.878"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("The largest error was in oscillator::x[1], element number 1."),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("The last time step was 0.5."), std::string::npos) << text;
    }
    {
        FakeModel model(testmodels::Decay());
        // The derivative is NaN from t = 0.35 on. A NaN norm has to end the run with an error, not
        // pass as an accepted step or lead to endless retries.
        model.nanFrom = 0.35;
        Harness harness;
        auto integrator = harness.Make(model, MakeOptions("RKCK45", 0.0, "10"));
        try {
            integrator->RunToEnd();
            FAIL() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_STREQ(e.what(), "Inf or NaN value encountered in CKvIntegrator::ErrorNorm.");
        }
        EXPECT_LT(integrator->GetTime(), 0.35);
    }
    {
        // Without error control a fixed step checks the states it reached: a blown-up
        // run must not end "successfully".
        testsupport::CoutCapture out;
        FakeModel model(testmodels::Decay());
        // Euler1 uses the derivative at the start of the step: the step from 0.3 is still finite
        // and reaches 0.4, the one from 0.4 reads NaN. The failure therefore names 0.4 to 0.5, and
        // the time stays at 0.4.
        model.nanFrom = 0.35;
        Harness harness(2);
        auto integrator = harness.Make(model, MakeOptions("Euler1", 0.1, "10"));
        try {
            integrator->RunToEnd();
            FAIL() << "no error";
        } catch (const CExceptions& e) {
            // A fixed step computes no error norm: the step and the state are named.
            EXPECT_STREQ(e.what(), "Inf or NaN value encountered in the fixed step from t = 0.4 "
                                   "to t = 0.5: the state decay::x[0] (element number 0) is nan.");
        }
        EXPECT_NEAR(integrator->GetTime(), 0.4, 1e-12); // the step from 0.4 failed
        EXPECT_NE(out.Text().find("The values and errors in the states are as follows:"),
                  std::string::npos);
    }
}

// The time adds the step, t += h: 30 steps of 0.1 end a little beyond 3, and the run
// ends there instead of taking a 31st step because 30 * 0.1 rounds to exactly 3.
TEST(ClassicIntegrator, FixedStepTimeAddsTheStep) {
    testsupport::ScratchDir dir("fixed_time");
    double expected = 0.0;
    for (int k = 0; k < 30; ++k)
        expected += 0.1;
    // Guards the premise of the test: the rounding errors of the repeated sum must really carry it
    // past 3, or the step count below would prove nothing.
    ASSERT_GT(expected, 3.0);
    FakeModel model(testmodels::Ramp());
    Harness harness;
    auto options = MakeOptions("Euler1", 0.1, "0,3");
    options->finalStatesFile = dir.File("final.bin");
    auto integrator = harness.Make(model, std::move(options));
    int steps = 0;
    // Step returns 1 while the run goes on and something else from the step that ends it. The loop
    // therefore counts 29, and the last step is added in the check.
    while (integrator->Step() == 1)
        ++steps;
    EXPECT_EQ(steps + 1, 30);
    EXPECT_EQ(integrator->GetTime(), expected);
    const std::string bytes = testsupport::ReadFile(dir.File("final.bin"));
    // Two doubles, the time first. The saved time must match the accumulated sum bit for bit, not
    // the nominal end 3.
    ASSERT_EQ(bytes.size(), 16u);
    double saved = 0.0;
    std::memcpy(&saved, bytes.data(), sizeof saved);
    EXPECT_EQ(saved, expected);
}

// A step that the time cannot resolve would leave it where it is: the run never ends.
TEST(ClassicIntegrator, FixedStepThatCannotAdvanceTheTimeIsRefused) {
    // Near 1e6 neighbouring doubles lie about 1.2e-10 apart, so adding 1e-11 rounds back to the
    // same time. Near 1e20 the gap is 16384 and a step of 1 is lost. The first case is refused at
    // its start time, the second at its end time, although a step of 1 works well at 0.
    const struct {
        const char* outputTimes;
        double step;
        const char* message;
    } cases[] = {
        {"1e6,1e6:1:1e6,1000010", 1e-11,
         "The fixed step STEPSIZE 1e-11 does not advance the time at 1e+06."},
        {"0,1e20", 1.0, "The fixed step STEPSIZE 1 does not advance the time at 1e+20."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputTimes);
        FakeModel model(testmodels::Decay());
        EXPECT_EQ(
            testmodels::ConstructionError(model, MakeOptions("Euler1", c.step, c.outputTimes)),
            c.message);
    }
    // An endless run may step on at any pace.
    FakeModel model(testmodels::Decay());
    EXPECT_EQ(testmodels::ConstructionError(model, MakeOptions("Euler1", 1e-300, "0,inf")), "");
}

TEST(ClassicIntegrator, StoredStatesAndProgress) {
    FakeModel model(testmodels::Decay());
    Harness harness;
    auto options = MakeOptions("Euler1", 0.25, "0,1");
    options->logStates = true;
    auto integrator = harness.Make(model, std::move(options));
    integrator->Step();
    integrator->Step();
    EXPECT_DOUBLE_EQ(integrator->GetProgress(), 0.5);
    // The run ends once the time passes the end, and 0.25 adds up exactly. After the steps to 0.75
    // and 1 the time only equals the end, so a third step goes on to 1.25.
    EXPECT_EQ(integrator->RunToEnd(), 3);
    // The initial state plus five steps, from t = 0 to 1.25.
    ASSERT_EQ(integrator->GetNumStoredSteps(), 6);
    std::vector<std::vector<double>> states(6, std::vector<double>(1));
    std::vector<double*> rows;
    for (auto& s : states)
        rows.push_back(s.data());
    std::vector<double> times(6);
    // The caller provides the memory: one row pointer per stored step, each with room for all
    // states, and one time per row.
    integrator->CopyStoredStates(rows.data(), times.data());
    for (int k = 0; k < 6; ++k) {
        EXPECT_DOUBLE_EQ(times[k], 0.25 * k);
        // Euler on x' = -x multiplies the state by 1 - 0.25 = 0.75 in each step, so after two
        // steps it is 0.5625.
        EXPECT_DOUBLE_EQ(states[k][0], std::pow(0.75, k));
    }
}

} // namespace
