/*
 * Tests the SUNDIALS integrator from outside, through complete model texts whose runs are compared
 * with closed forms, result tables, logs and error messages. A typical test puts a settings
 * fragment into a model text, has a ModelTest build the simulation and steps it to its end. Where
 * a table or the log is examined after such a run, the simulation is destroyed first. The helpers
 * at the top supply the probe model, the tolerance attributes, the solver configurations and a
 * redirection of the error stream. Many tests loop over a table of cases, with a trace that names
 * the case when a check fails.
 */
#include "CExceptions.h"
#include "CKvIntegratorSundials.h"
#include "CPrintDuringExec.h"
#include "ModelTest.h"
#include "OdeModels.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using odetest::Num;
using odetest::OdeModel;
using testsupport::ModelTest;

namespace {

// The build has to define KORVO_ODE_PLUGIN_DIR as a string literal. The path goes into LibName,
// from which the OdeTest classes are loaded.
const std::string kPluginLib = std::string(KORVO_ODE_PLUGIN_DIR) + "/odetest";

CKvIntegratorSundials& Sundials(CKvSim& sim) {
    // dynamic_cast gives null both for another integrator type and for a null pointer, so either
    // ends in the exception and callers can use the reference unchecked.
    auto* integrator = dynamic_cast<CKvIntegratorSundials*>(sim.GetIntegrator());
    if (integrator == nullptr)
        throw std::logic_error("not the SUNDIALS integrator");
    return *integrator;
}

// One value for both tolerances makes the permitted error of a step tol (1 + |y|), the form on
// which the bounds in these tests are built.
std::string Tolerances(double tol) {
    return "reltol=\"" + Num(tol) + "\" abstol=\"" + Num(tol) + "\"";
}

// A model of one probe object (dx/dt = -x with a record of the flag-set evaluations).
std::string ProbeXml(const std::string& settings, const std::string& probe = "") {
    // INITIALIZATION can stay empty because the probe registers its own start value of 1. The
    // probe argument adds attributes to the object, such as FailAfter.
    return "<Contents><INTEGRATION><Sundials print_step_info=\"0\" "
           "file_output=\"union(object.P:port.Flag,object.P:port.Out)\" " +
           settings + "/></INTEGRATION><OBJECTS><Lib LibName=\"" + kPluginLib +
           "\" SimObject=\"OdeTest/Probe\" Name=\"P\" " + probe +
           "/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>";
}

// What the process writes to its standard error stream while it lives.
class StderrCapture {
public:
    // The redirection acts on descriptor 2 and not on a C++ stream, so text that the C libraries
    // write is caught too. The flush comes first, or text buffered earlier would end up in the
    // file.
    explicit StderrCapture(std::string path) : path_(std::move(path)) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Puts the stream back also when a test leaves its scope early through an exception or a fatal
    // assertion.
    ~StderrCapture() { Restore(); }
    // A copy would hold the same saved descriptor, and both objects would restore and close it.
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Ends the capture before reading, so that the file is complete and later failure messages
    // reach the real error stream. A second call just reads the file again.
    std::string Text() {
        Restore();
        return testsupport::ReadFile(path_);
    }

private:
    void Restore() {
        // A negative saved_ means the stream is already back; this lets the destructor run after
        // Text() without closing a descriptor twice.
        if (saved_ < 0)
            return;
        // Flushed while descriptor 2 still leads to the file, otherwise buffered text would miss
        // the capture and appear on the restored stream.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// A solver configuration: name goes into the failure trace, and settings is a run of attributes
// for the Sundials element, pasted in as it stands.
struct Method {
    const char* name;
    const char* settings;
};
const Method kBdfDense{"CVODES BDF Newton dense",
                       "cvode_method=\"BDF\" nonlin_type=\"newton\" lin_type=\"DENSE\" "
                       "jtype=\"dense\""};
// Leaves nonlin_type out and so relies on its default, newton, which the settings report test
// checks.
const Method kBdfSpgmr{"CVODES BDF Newton SPGMR", "cvode_method=\"BDF\" lin_type=\"SPGMR\""};
const Method kAdams{"CVODES Adams fixed point",
                    "cvode_method=\"ADAMS\" nonlin_type=\"fixed_point\""};
const Method kDirk{"ARKStep DIRK", "sundials_method=\"arkode\" arkode_method=\"DIRK\""};
// Without arkode_method the integrator takes DIRK, as the settings report test expects, so this
// differs from kDirk in the linear solver.
const Method kDirkDense{"ARKStep DIRK dense",
                        "sundials_method=\"arkode\" lin_type=\"DENSE\" jtype=\"dense\""};
const Method kErk{"ERKStep", "sundials_method=\"arkode\" arkode_method=\"ERK\""};

} // namespace

// Every method follows the closed forms within its tolerance: each internal step's error
// stays within tol (1 + |y|), so the global error is at most their sum, and on the damped
// systems it stays near tol itself.
TEST(SundialsMethods, AgreeWithClosedForms) {
    struct Case {
        const OdeModel* model;
        const char* span;
        // Enters the error bound as |y|. The oscillator has 2.0 because its velocity is -2 sin 2t,
        // although its position stays within 1.
        double maxState; // largest |state| of the solution
        bool damped;     // errors of earlier steps die out
        std::vector<Method> methods;
    };
    const std::vector<Method> all = {kBdfDense, kBdfSpgmr, kAdams, kDirk, kDirkDense, kErk};
    // The oscillator's 31.4 s are about ten periods of pi, long enough for undamped errors to add
    // up. The stiff system is left to implicit methods with Newton iterations, since an explicit
    // one would be held to tiny steps by stability.
    const Case cases[] = {
        {&odetest::Decay(), "t_end=\"5\" dt=\"0.25\"", 1.0, true, all},
        {&odetest::Oscillator(), "t_end=\"31.4\" dt=\"0.1\"", 2.0, false, all},
        {&odetest::Stiff(), "t_end=\"2\" dt=\"0.1\"", 1.0, true, {kBdfDense, kBdfSpgmr, kDirk}},
    };
    for (const Case& c : cases) {
        for (const Method& method : c.methods) {
            for (const double tol : {1e-6, 1e-9}) {
                SCOPED_TRACE(std::string(c.model->name) + ", " + method.name + ", tolerance " +
                             Num(tol));
                ModelTest test(c.model->name);
                auto sim = test.Build(
                    odetest::SundialsXml(*c.model, std::string(c.span) + " print_step_info=\"0\" " +
                                                       method.settings + " " + Tolerances(tol)));
                // The default tol of 1 is kept here because maxLocalRatio is not used: one
                // increment of dt may cover many internal steps, so it says nothing about a single
                // one.
                const odetest::RunResult run = odetest::RunAgainstExact(*sim, *c.model);
                // The bound needs the solver's internal steps. run.engineSteps counts increments
                // of dt instead, for example 5 / 0.25 = 20 for the decay model.
                const auto steps = static_cast<double>(Sundials(*sim).GetNumSolverSteps());
                EXPECT_EQ(run.lastStep, StepResult::kEnded);
                // Each internal step may add up to tol (1 + maxState). For the oscillator at tol =
                // 1e-6 that is 3e-6 a step, so 1000 steps would allow 3e-3.
                EXPECT_LT(run.maxError, tol * (1 + c.maxState) * steps);
                if (c.damped) {
                    // Holds the damped systems to a bound that doesn't grow with the step count,
                    // which the sum above would be too loose to check.
                    EXPECT_LT(run.maxError, 20 * tol);
                }
            }
        }
    }
}

// On y1' = -y1, y2' = -1e6 (y2 - y1) the explicit methods are held to steps of about 3e-6
// by stability alone; BDF with Newton iterations steps at the pace of the slow mode.
TEST(SundialsMethods, StiffSystemTakesFarFewerStepsWithBdf) {
    const OdeModel& model = odetest::Stiff();
    // The three runs share the span and the tolerance 1e-6, so their step counts can be compared.
    const std::string span = "t_end=\"1\" dt=\"0.1\" print_step_info=\"0\" " + Tolerances(1e-6);
    long bdf = 0, erk = 0, classic = 0;
    {
        // The block destroys the simulation and its ModelTest before the next run; the step count
        // is copied out while the simulation still lives.
        ModelTest test("stiff_bdf");
        auto sim = test.Build(odetest::SundialsXml(model, span + " " + kBdfDense.settings));
        EXPECT_EQ(odetest::RunAgainstExact(*sim, model).lastStep, StepResult::kEnded);
        bdf = Sundials(*sim).GetNumSolverSteps();
    }
    {
        ModelTest test("stiff_erk");
        // Far more internal steps per increment than SUNDIALS' default limit of 500.
        auto sim = test.Build(odetest::SundialsXml(
            model, span + " " + kErk.settings + " ERKStepSetMaxNumSteps=\"10000000\""));
        // The closed-form check is used here just for its final result, which shows that the run
        // got to t = 1 and its step count covers the whole span.
        EXPECT_EQ(odetest::RunAgainstExact(*sim, model).lastStep, StepResult::kEnded);
        erk = Sundials(*sim).GetNumSolverSteps();
    }
    {
        ModelTest test("stiff_rk45");
        auto sim = test.Build(odetest::EngineXml(
            model, "INTEGRATORMETHOD=\"2\" ABSTOL=\"1e-6\" RELTOL=\"1e-6\" TOUTPUT=\"0,0:1:1,1\""));
        const odetest::RunResult run = odetest::RunAgainstExact(*sim, model);
        EXPECT_EQ(run.lastStep, StepResult::kEnded);
        // For the classic integrator the steps taken by the simulation are the integration steps,
        // so engineSteps is the number to set against the solvers' internal counts.
        classic = run.engineSteps;
    }
    std::cout << "stiff system to t = 1, tolerance 1e-6: CVODES BDF/Newton/dense " << bdf
              << " steps, ERKStep " << erk << " steps, classic RKCK45 " << classic << " steps\n";
    // Google Test writes recorded properties into its XML report, which keeps the counts available
    // when the console output is gone.
    RecordProperty("bdf_steps", std::to_string(bdf));
    RecordProperty("erk_steps", std::to_string(erk));
    RecordProperty("rkck45_steps", std::to_string(classic));
    // Steps of about 3e-6 mean some 330000 of them up to t = 1, so BDF passes with anything below
    // roughly 3300 steps.
    EXPECT_LT(100 * bdf, erk);
    EXPECT_LT(100 * bdf, classic);
}

// A row for the state at the start of every step, and one for the state at the end as soon
// as it is reached, however often the finished run is stepped again.
TEST(SundialsStep, RowsAtStepStartsAndTheEndOnce) {
    // Zero extra steps checks the plain end of a run; two check that stepping a finished run
    // returns kEnded again and writes no further row.
    for (const int extraSteps : {0, 2}) {
        SCOPED_TRACE(std::to_string(extraSteps) + " steps after the end");
        ModelTest test("rows");
        auto sim = test.Build(odetest::SundialsXml(
            odetest::Decay(), "t_end=\"1\" dt=\"0.1\" print_step_info=\"0\" " + Tolerances(1e-9)));
        EXPECT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
        for (int k = 0; k < extraSteps; ++k)
            EXPECT_EQ(sim->PerformSingleStep(), StepResult::kEnded);
        // Compared exactly: the run must finish on t_end itself, although 0.1 has no exact binary
        // form and ten additions of it do not give 1.0.
        EXPECT_EQ(sim->GetTime(), 1.0);
        // The simulation goes first, so that the table is read after its writer has finished with
        // it.
        sim.reset();
        const auto table = test.Results();
        // Ten step starts from 0 to 0.9 and the end at 1 make 11 rows. The check is fatal because
        // the loop below relies on the table's shape.
        ASSERT_EQ(table.times.size(), 11u);
        const auto x = table.Column("X", "Out_0");
        for (size_t k = 0; k < table.times.size(); ++k) {
            EXPECT_NEAR(table.times[k], 0.1 * static_cast<double>(k), 1e-12);
            EXPECT_NEAR(x[k], std::exp(-table.times[k]), 1e-6 * x[k]);
        }
    }
}

// A stop time among the settings ends the step that passes it there: it adds a row at the
// stop time, and the run goes on along the grid of dt, every grid time with its row.
TEST(SundialsStep, StopTimeAddsARowAndKeepsTheGrid) {
    struct Case {
        const char* name;
        const char* settings;
    };
    const Case cases[] = {
        {"CVODES", "CVodeSetStopTime=\"1.2\""},
        {"ARKStep", "sundials_method=\"arkode\" ARKStepSetStopTime=\"1.2\""},
        {"ERKStep", "sundials_method=\"arkode\" arkode_method=\"ERK\" ERKStepSetStopTime=\"1.2\""},
    };
    // The step from 1.0 ends at 1.2 and the next one at 1.5, not at 1.7: the stop time shortens
    // one step without shifting those after it.
    const std::vector<double> expected = {0.0, 0.5, 1.0, 1.2, 1.5, 2.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest test("stop_time");
        auto sim = test.Build(odetest::SundialsXml(
            odetest::Decay(), std::string("t_end=\"2\" dt=\"0.5\" print_step_info=\"0\" ") +
                                  Tolerances(1e-9) + " " + c.settings));
        EXPECT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
        sim.reset();
        const auto table = test.Results();
        // Fatal on a mismatch, since the loop below indexes the table by the length of expected.
        ASSERT_EQ(table.times.size(), expected.size());
        const auto x = table.Column("X", "Out_0");
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_NEAR(table.times[k], expected[k], 1e-12);
            EXPECT_NEAR(x[k], std::exp(-expected[k]), 1e-6);
        }
    }
}

// Objects see the step flag set exactly once per step, at the state the step reached; the
// solver's own evaluations pass it clear.
TEST(SundialsStep, FlagSetOnceAtTheNewState) {
    // One configuration for each of CVODES, ARKStep and ERKStep, the three SUNDIALS integrators
    // that the settings can select.
    for (const Method& method : {kBdfSpgmr, kDirk, kErk}) {
        SCOPED_TRACE(method.name);
        ModelTest test("flag");
        EXPECT_EQ(test.Run(ProbeXml(std::string("t_end=\"0.5\" dt=\"0.1\" ") + method.settings)),
                  StepResult::kEnded);
        const auto table = test.Results();
        // Five steps of 0.1 and the start give six rows.
        ASSERT_EQ(table.times.size(), 6u);
        const auto count = table.Column("P", "Flag_0");
        const auto last = table.Column("P", "Flag_1");
        for (size_t k = 0; k < table.times.size(); ++k) {
            // Row k follows k finished steps, so the probe must have counted k flagged
            // evaluations. A flag set during a solver evaluation would push the count above k, and
            // a missed one would leave it below.
            EXPECT_EQ(count[k], static_cast<double>(k));
            // Before the first step there has been no flagged evaluation, so row 0 has no recorded
            // time to compare.
            if (k > 0) {
                EXPECT_NEAR(last[k], table.times[k], 1e-12);
            }
        }
    }
}

// An error raised by model code inside the solver's evaluations comes back to the caller
// with its own text once the solver has returned.
TEST(SundialsStep, ModelErrorInsideTheSolverReachesTheCaller) {
    for (const Method& method : {kBdfSpgmr, kDirk, kErk}) {
        SCOPED_TRACE(method.name);
        ModelTest test("model_error");
        // The limit 0.25 lies between the grid times 0.2 and 0.3, so the error arises within an
        // increment, in an evaluation made with the flag clear.
        auto sim = test.Build(ProbeXml(std::string("t_end=\"1\" dt=\"0.1\" ") + method.settings,
                                       "FailAfter=\"0.25\""));
        // Stays empty if nothing is thrown, and the search below then fails.
        std::string message;
        try {
            ModelTest::RunToEnd(*sim);
        } catch (const CExceptions& e) {
            message = e.what();
        }
        // std::to_string prints six decimals, which is why the limit reads 0.250000. Searching for
        // the text leaves room for words around it.
        EXPECT_NE(message.find("Simobject <P>: no derivative beyond t = 0.250000"),
                  std::string::npos)
            << message;
        // The increment that ends at 0.3 is the last that can begin before the limit is passed, so
        // the time must not have moved beyond it.
        EXPECT_LT(sim->GetTime(), 0.3 + 1e-12);
    }
}

// A failed SUNDIALS call ends the step with result 0 and says why on the error stream.
TEST(SundialsStep, SolverFailureEndsTheRun) {
    struct Case {
        const char* settings;
        const char* diagnostic;
    };
    // One internal step cannot cover an increment of 1 at a tolerance of 1e-9, so the solver gives
    // up with flag -1, its code for too much work before the output time.
    const Case cases[] = {
        {"CVodeSetMaxNumSteps=\"1\"", "\nSUNDIALS_ERROR: CVode() failed with flag = -1\n\n"},
        {"sundials_method=\"arkode\" ARKStepSetMaxNumSteps=\"1\"",
         "\nSUNDIALS_ERROR: ARKStepEvolve() failed with flag = -1\n\n"},
        {"sundials_method=\"arkode\" arkode_method=\"ERK\" ERKStepSetMaxNumSteps=\"1\"",
         "\nSUNDIALS_ERROR: ERKStepEvolve() failed with flag = -1\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ModelTest test("solver_failure");
        auto sim = test.Build(odetest::SundialsXml(
            odetest::Decay(), std::string("t_end=\"5\" dt=\"1\" print_step_info=\"0\" ") +
                                  Tolerances(1e-9) + " " + c.settings));
        // Starts after the build, so the file holds what the step writes and nothing from the
        // setup.
        StderrCapture capture(test.File("stderr.txt"));
        EXPECT_EQ(sim->PerformSingleStep(), StepResult::kSolverFailed);
        // Text() restores the stream before the comparison, so a failure reported here is not
        // swallowed by the capture.
        EXPECT_NE(capture.Text().find(c.diagnostic), std::string::npos);
    }
}

// Settings reach the solver by the setter's name, with the value converted to its type.
TEST(SundialsSetup, SettersReachTheSolver) {
    // A setting that was silently dropped has to show up in one of these: the end time, the number
    // of internal steps or the error of the end state.
    struct Case {
        const char* settings;
        double endTime;
        long minSteps, maxSteps;   // internal steps
        double minError, maxError; // of the end state
    };
    // Fixed steps make the count predictable: 1 / 0.01 = 100 and 1 / 0.02 = 50. The upper limits
    // leave one extra step for a rounding remainder at the end.
    const Case cases[] = {
        // The stop time ends the last step there instead of at 0.3.
        {"t_end=\"0.25\" CVodeSetStopTime=\"0.25\"", 0.25, 1, 1000, 0.0, 1e-8},
        {"sundials_method=\"arkode\" arkode_method=\"ERK\" ERKStepSetFixedStep=\"0.01\"", 1.0, 100,
         101, 0.0, 1e-8},
        {"sundials_method=\"arkode\" ARKStepSetFixedStep=\"0.02\"", 1.0, 50, 51, 0.0, 1e-6},
        // Heun's second-order pair at a fixed step leaves an error of order h^2; the
        // Dormand-Prince pair one of order h^5.
        {"sundials_method=\"arkode\" arkode_method=\"ERK\" ERKStepSetFixedStep=\"0.1\" "
         "ERKStepSetTableNum=\"HEUN_EULER_2_1_2\"",
         1.0, 10, 11, 1e-4, 1e-2},
        {"sundials_method=\"arkode\" arkode_method=\"ERK\" ERKStepSetFixedStep=\"0.1\" "
         "ERKStepSetTableNum=\"8\"",
         1.0, 10, 11, 0.0, 1e-7},
        {"sundials_method=\"arkode\" ARKStepSetFixedStep=\"0.1\" "
         "ARKStepSetTableNum=\"SDIRK_2_1_2\"",
         1.0, 10, 11, 1e-4, 1e-2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ModelTest test("setters");
        // Cases without an end time of their own run to 1. Appending it always would give the
        // first case the attribute twice.
        const std::string settings =
            std::string(c.settings) +
            (std::string(c.settings).find("t_end") == std::string::npos ? " t_end=\"1\"" : "");
        auto sim = test.Build(odetest::SundialsXml(
            odetest::Decay(), settings + " dt=\"0.1\" print_step_info=\"0\" " + Tolerances(1e-10)));
        EXPECT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
        EXPECT_NEAR(sim->GetTime(), c.endTime, 1e-12);
        const long steps = Sundials(*sim).GetNumSolverSteps();
        EXPECT_GE(steps, c.minSteps);
        EXPECT_LE(steps, c.maxSteps);
        const double error = std::fabs(sim->GetIntegrator()->GetStates()[0] - std::exp(-c.endTime));
        // The lower limit proves that a second-order table is in use. Heun's method multiplies the
        // state by 1 - 0.1 + 0.005 = 0.905 in each step, and 0.905^10 differs from e^-1 by about
        // 6.6e-4, well above the 1e-4 required; a fifth-order method would fall below it.
        EXPECT_GE(error, c.minError);
        EXPECT_LE(error, c.maxError);
    }
}

// Each refused setting is an error naming the setting or the SUNDIALS call that failed.
TEST(SundialsSetup, RefusedSettingsNameTheProblem) {
    struct Case {
        const char* settings;
        std::string message;
        // Set for messages whose remaining text isn't compared; the other cases must match to the
        // last character.
        bool prefix = false; // the message begins with this text
    };
    // The first case has no settings, so it shows that t_end is the one the integrator asks for.
    // Most others give t_end to get past that check to the setting under test.
    const Case cases[] = {
        {"", "Missing SUNDIALS parameter: t_end"},
        {"t_end=\"1\" sundials_method=\"ida\"",
         "sundials_method must be cvodes or arkode (got \"ida\")"},
        {"t_end=\"1\" jtype=\"banded\"", "jtype must be dense, sparse or none (got \"banded\")"},
        {"t_end=\"1\" cvode_method=\"RK4\"", "cvode_method must be BDF or ADAMS (got \"RK4\")"},
        {"t_end=\"1\" sundials_method=\"arkode\" arkode_method=\"IMEX\"",
         "arkode_method must be ERK or DIRK (got \"IMEX\")"},
        {"t_end=\"1\" lin_type=\"GMRES\"", "lin_type must be SPGMR or DENSE!! (got \"GMRES\")"},
        // Every word-valued setting knows its words; a word outside them is no default.
        {"t_end=\"1\" nonlin_type=\"magic\"",
         "nonlin_type must be newton, fixed_point or none (got \"magic\")"},
        {"t_end=\"1\" sundials_method=\"arkode\" nonlin_type=\"Newton\"",
         "nonlin_type must be newton, fixed_point or none (got \"Newton\")"},
        // The acceleration count sizes SUNDIALS' work vectors.
        {"t_end=\"1\" cvode_method=\"ADAMS\" nonlin_type=\"fixed_point\" "
         "nonlin_fixed_point_num_accel=\"-1\"",
         "The Sundials setting \"nonlin_fixed_point_num_accel\" is a count of acceleration "
         "vectors and must be 0 or more, got \"-1\"."},
        {"t_end=\"1\" sundials_method=\"arkode\" nonlin_type=\"fixed_point\" "
         "nonlin_fixed_point_num_accel=\"-3\"",
         "The Sundials setting \"nonlin_fixed_point_num_accel\" is a count of acceleration "
         "vectors and must be 0 or more, got \"-3\"."},
        {"t_end=\"1\" lin_type=\"DENSE\" jtype=\"none\"", "ERROR SUNLinSol_Dense"},
        {"t_end=\"1\" lin_type=\"DENSE\" jtype=\"sparse\"", "ERROR SUNLinSol_Dense"},
        {"t_end=\"1\" nonlin_type=\"fixed_point\" nonlin_fixed_point_damping=\"0\"",
         "ERROR SUNNonlinSolSetDamping_FixedPoint"},
        // SUNDIALS' own reason follows, caught from its error handler.
        {"t_end=\"1\" reltol=\"-1\"",
         "ERROR CVodeSStolerances: CVODES CVodeSStolerances: reltol < 0 illegal."},
        {"t_end=\"1\" sundials_method=\"arkode\" abstol=\"-1\"",
         "ERROR ARKStepSStolerances: ARKODE arkSStolerances: abstol has negative component(s) "
         "(illegal)."},
        {"t_end=\"1\" sundials_method=\"arkode\" arkode_method=\"ERK\" reltol=\"-1\"",
         "ERROR ERKStepSStolerances: ARKODE arkSStolerances: reltol < 0 illegal."},
        {"t_end=\"1\" CVodeSetMaxOrd=\"-2\"",
         "The Sundials setting \"CVodeSetMaxOrd\" refused the value \"-2\": CVODES "
         "CVodeSetMaxOrd: maxord <= 0 illegal."},
        {"t_end=\"1\" sundials_method=\"arkode\" CVodeSetMaxOrd=\"3\"",
         "CVodeSetMaxOrd is only available for CVODE"},
        {"t_end=\"1\" ARKStepSetMaxGrowth=\"10\"",
         "ARKStepSetMaxGrowth is only available for ARKODE with DIRK"},
        {"t_end=\"1\" sundials_method=\"arkode\" ERKStepSetMaxStep=\"1\"",
         "ERKStepSetMaxStep is only available for ARKODE with ERK"},
        {"t_end=\"1\" sundials_method=\"arkode\" arkode_method=\"ERK\" jtype=\"dense\"",
         "jtype is not a valid option for ARKODE with ERK"},
        {"t_end=\"1\" sundials_method=\"arkode\" cvode_method=\"BDF\"",
         "unknown CVODE/ARKODE option: cvode_method"},
        {"t_end=\"1\" CVodeSetMaxOrder=\"3\"", "unknown CVODE/ARKODE option: CVodeSetMaxOrder"},
        {"t_end=\"1\" sundials_method=\"arkode\" arkode_method=\"ERK\" ERKStepSetTableNum=\"15\"",
         "ERKStepSetTableNum must be <= 14"},
        {"t_end=\"1\" sundials_method=\"arkode\" arkode_method=\"ERK\" "
         "ERKStepSetTableNum=\"RK4\"",
         "ERKStepSetTableNum must be a valid ERK table name or integer"},
        {"t_end=\"1\" sundials_method=\"arkode\" ARKStepSetTableNum=\"99\"",
         "ARKStepSetTableNum must be >= 100"},
        {"t_end=\"1\" CVodeSetMaxOrd=\"three\"",
         "The Sundials setting \"CVodeSetMaxOrd\" has the value \"three\", which is not a "
         "number: invalid stoi argument"},
        {"t_end=\"1\" reltol=\"tight\"",
         "The Sundials setting \"reltol\" has the value \"tight\", which is not a number: "
         "invalid stod argument"},
        // A NaN end would never be reached.
        {"t_end=\"nan\"", "The Sundials setting \"t_end\" must be a finite number, got \"nan\"."},
        {"t_end=\"1\" dt=\"inf\"",
         "The Sundials setting \"dt\" must be a finite number, got \"inf\"."},
        {"t_end=\"1\" dt=\"0\"", "The Sundials setting \"dt\" must be greater than 0, got \"0\""},
        // Increments the time cannot resolve, at the start or at the end, would never end.
        {"t_end=\"1\" dt=\"1e-300\"",
         "The Sundials setting \"dt\" 1e-300 does not advance the time at 1."},
        {"t_start=\"1e20\" t_end=\"2e20\" dt=\"1\"",
         "The Sundials setting \"dt\" 1 does not advance the time at 1e+20."},
        {"t_start=\"10\" t_end=\"5\"",
         "The Sundials setting \"t_end\" 5 lies before the start time 10."},
        {"t_end=\"1\" final_states_file=\"no/such/folder/final.bin\"",
         "The file \"no/such/folder/final.bin\" for the final states could not be opened! The "
         "folder no does not exist (No such file or directory)."},
        {"t_end=\"1\" initial_states_file=\"missing.bin\"",
         "Could not open the file containing the initial conditions. Check the filename and "
         "the access rights! The initial-states file \"missing.bin\"",
         true},
        {"t_end=\"1\" initial_states_file=\"short.bin\"",
         "Wrong file size for \"initial_states_file\" file in <INTEGRATION><Sundials> in input "
         "file. Expected: 16 got 8 number of double values in file (should be time+all "
         "states): 1",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ModelTest test("refused");
        // Eight bytes hold one double, while the decay model needs two, the time and one state: 16
        // expected, 8 found.
        testsupport::WriteFile(test.File("short.bin"), std::string(8, '\0'));
        // If the build accepts the settings, this text stays and the comparison shows that no
        // error came.
        std::string message = "(no error)";
        try {
            // The refusal must come from building alone; no step is taken.
            test.Build(odetest::SundialsXml(odetest::Decay(), c.settings));
        } catch (const std::exception& e) {
            message = e.what();
        }
        // Files that cannot be opened are named as the run resolved them, in its folder.
        std::string expected = c.message;
        // The table gives bare names because the folder of the run is known just at run time. The
        // search includes the quotes, and at + 1 keeps the opening one in place.
        for (const std::string name : {"no/such/folder/final.bin", "missing.bin"}) {
            const size_t at = expected.find('"' + name + '"');
            if (at != std::string::npos)
                expected.replace(at + 1, name.size(), ShownPath(name));
        }
        // The missing folder appears without quotes, so it is found by the words around it: 7
        // skips "folder " and 2 is the length of "no".
        const size_t folder = expected.find("folder no does");
        if (folder != std::string::npos)
            expected.replace(folder + 7, 2, ShownPath("no"));
        // substr copes with a message shorter than the expected text: it returns what there is,
        // and the comparison fails normally.
        EXPECT_EQ(c.prefix ? message.substr(0, expected.size()) : message, expected);
    }
}

// The SUNDIALS integrator reads its initial-state file under the name as given, and the time
// after the comma whole; its messages name its own setting.
TEST(SundialsSetup, InitialStateFilesAreReadAsNamed) {
    struct Case {
        const char* file;
        std::string message;
    };
    // One ModelTest serves all cases, so the files written once below are there for each build.
    ModelTest test("initial");
    // Begins with the quote that closes the refused time, so a case adds the opening part and the
    // time itself.
    const std::string badTime = "' after the file name in initial_states_file is not a finite "
                                "number.";
    const Case cases[] = {
        {"folder", "Could not open the file containing the initial conditions. Check the "
                   "filename and the access rights! The initial-states file \"" +
                       test.File("folder") + "\" is not a regular file."},
        {"nan.bin", "The initial-states file \"nan.bin\" holds the start time nan; a start time "
                    "must be a finite number."},
        {"good.bin,later", "The start time 'later" + badTime},
        // Unlike TOUTPUT's times, blanks inside the number are not dropped.
        {"good.bin,1 2", "The start time '1 2" + badTime},
        // TRIVO_INPUT_DIR is not searched.
        {"elsewhere.bin",
         "Could not open the file containing the initial conditions. Check the filename and "
         "the access rights! The initial-states file \"" +
             test.File("elsewhere.bin") + "\" could not be opened."},
    };
    // A state file is raw doubles, the time first and then the states, so the decay model's file
    // is these two values.
    const double nanTime[] = {std::nan(""), 1.0}, good[] = {0.0, 1.0};
    testsupport::WriteFile(test.File("nan.bin"),
                           std::string(reinterpret_cast<const char*>(nanTime), sizeof nanTime));
    testsupport::WriteFile(test.File("good.bin"),
                           std::string(reinterpret_cast<const char*>(good), sizeof good));
    mkdir(test.File("inputs").c_str(), 0755);
    testsupport::WriteFile(test.File("inputs/elsewhere.bin"),
                           std::string(reinterpret_cast<const char*>(good), sizeof good));
    // A directory under the name of a state file: the name exists but cannot be read as one.
    mkdir(test.File("folder").c_str(), 0755);
    // Points at the folder that does hold elsewhere.bin. If the variable were searched, that build
    // would succeed and the message would stay "(no error)".
    setenv("TRIVO_INPUT_DIR", test.File("inputs").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string message = "(no error)";
        try {
            test.Build(odetest::SundialsXml(odetest::Decay(), "t_end=\"1\" initial_states_file=\"" +
                                                                  std::string(c.file) + "\""));
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
    }
    // The environment belongs to the whole process, so the variable would otherwise reach later
    // tests.
    unsetenv("TRIVO_INPUT_DIR");
}

// The object used here has no states and a measurement dimension of 0, so the refusal cannot
// depend on there being anything to estimate.
TEST(SundialsSetup, KalmanObjectsAreRefused) {
    ModelTest test("kalman");
    // A copy, because Decay() returns a shared model that the other tests use unchanged.
    OdeModel model = odetest::Decay();
    model.objects +=
        "<Lib LibName=\"" + kPluginLib + "\" SimObject=\"OdeTest/Estimated\" Name=\"K\"/>";
    std::string message = "(no error)";
    try {
        test.Build(odetest::SundialsXml(model, "t_end=\"1\""));
    } catch (const CExceptions& e) {
        message = e.what();
    }
    EXPECT_EQ(message,
              "Simulation with Kalman filter objects not yet supported with Sundials integration");
}

// The settings report shows what the integrator runs with, defaults included.
TEST(SundialsSetup, SettingsReportShowsTheValuesInUse) {
    // Both lists hold parts of the log: present must occur in it, and absent must not, which shows
    // that settings of the solvers not in use are left out.
    struct Case {
        const char* settings;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Defaults depend on other settings: jtype is none with plain CVODES, but dense once lin_type
    // is DENSE or ARKODE runs DIRK. The tolerances appear with six decimals, so 1e-4 reads
    // 0.000100.
    const Case cases[] = {
        {"t_end=\"1\"",
         {"Korvo: USING EXPERIMENTAL SUPPORT FOR SUNDIALS INTEGRATOR ",
          "CKvIntegratorSundials instantiated in CKvSim constructor with settings:",
          "sundials_method: cvodes", "cvode_method: BDF", "lin_type: SPGMR", "nonlin_type: newton",
          "jtype: none", "reltol: 0.000001", "abstol: 0.000001",
          "number of steps taken by CVODES."},
         {"arkode_method: "}},
        {"t_end=\"1\" lin_type=\"DENSE\" nonlin_type=\"fixed_point\" reltol=\"1e-4\"",
         {"lin_type: DENSE", "jtype: dense", "nonlin_type: fixed_point", "reltol: 0.000100"},
         {}},
        {"t_end=\"1\" sundials_method=\"arkode\"",
         {"sundials_method: arkode", "arkode_method: DIRK", "lin_type: SPGMR", "jtype: dense"},
         {"cvode_method: "}},
        {"t_end=\"1\" sundials_method=\"arkode\" arkode_method=\"ERK\" print_step_info=\"1\"",
         {"sundials_method: arkode", "arkode_method: ERK",
          "Step info currently only available with CVODES "},
         {"cvode_method: ", "lin_type: ", "jtype: "}},
        {"t_end=\"1\" print_step_info=\"0\"",
         {"cvode_method: BDF"},
         {"number of steps taken by CVODES."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ModelTest test("report");
        auto sim = test.Build(odetest::SundialsXml(odetest::Decay(), c.settings));
        // One step is enough, and it lets the log also receive what is printed while stepping.
        // With the end at 1 the run is not over, hence kRunning.
        EXPECT_EQ(sim->PerformSingleStep(), StepResult::kRunning);
        EXPECT_NEAR(sim->GetTime(), 0.1, 1e-15); // dt 0.1 from 0 by default
        sim.reset();
        const std::string log = test.Log();
        for (const std::string& line : c.present)
            EXPECT_NE(log.find(line), std::string::npos) << line;
        for (const std::string& line : c.absent)
            EXPECT_EQ(log.find(line), std::string::npos) << line;
    }
}

// A final-state file read back as the initial-state file continues the run as if it had
// never stopped; a time after the comma moves the start.
TEST(SundialsStateFiles, FinalStatesContinueTheRun) {
    ModelTest test("state_files");
    const OdeModel& model = odetest::Decay();
    const std::string common = "dt=\"0.1\" print_step_info=\"0\" " + Tolerances(1e-10);
    {
        // The inner block destroys the first simulation before its state file is read.
        auto sim = test.Build(
            odetest::SundialsXml(model, common + " t_end=\"1\" final_states_file=\"final.bin\""));
        EXPECT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
    }
    const std::string bytes = testsupport::ReadFile(test.File("final.bin"));
    // One double for the time and one for the single state. The check is fatal because memcpy
    // below reads all 16 bytes.
    ASSERT_EQ(bytes.size(), 16u);
    double saved[2];
    std::memcpy(saved, bytes.data(), sizeof saved);
    // The saved time must be exactly 1, since the continued run takes it as its start.
    EXPECT_EQ(saved[0], 1.0);
    EXPECT_NEAR(saved[1], std::exp(-1.0), 1e-9);

    auto continued = test.Build(
        odetest::SundialsXml(model, common + " t_end=\"2\" initial_states_file=\"final.bin\""));
    EXPECT_EQ(continued->GetTime(), 1.0);
    // Progress counts from the start in use: the time is already 1 of 2, yet nothing of this run
    // is done.
    EXPECT_EQ(continued->GetIntegrator()->GetProgress(), 0.0);
    EXPECT_EQ(ModelTest::RunToEnd(*continued), StepResult::kEnded);
    // The tolerance is wider than the 1e-9 used for the first half, as the errors of both runs add
    // up.
    EXPECT_NEAR(continued->GetIntegrator()->GetStates()[0], std::exp(-2.0), 2e-9);
    EXPECT_NEAR(continued->GetIntegrator()->GetProgress(), 1.0, 1e-12);
    // Released before the next build, which works with the same ModelTest.
    continued.reset();

    // The blank after the comma is accepted, unlike one inside the number. The state is still e^-1
    // from the file and the run lasts 13.5 - 12.5 = 1, so it ends at e^-2 again: the decay depends
    // on the elapsed time alone.
    auto moved = test.Build(odetest::SundialsXml(
        model, common + " t_end=\"13.5\" initial_states_file=\"final.bin, 12.5\""));
    EXPECT_EQ(moved->GetTime(), 12.5);
    EXPECT_EQ(moved->GetIntegrator()->GetProgress(), 0.0);
    EXPECT_EQ(ModelTest::RunToEnd(*moved), StepResult::kEnded);
    EXPECT_NEAR(moved->GetTime(), 13.5, 1e-12);
    EXPECT_NEAR(moved->GetIntegrator()->GetStates()[0], std::exp(-2.0), 2e-9);
}

// Without states no SUNDIALS object is made (so settings that could not build one do no
// harm), and each step moves the time on by dt.
TEST(SundialsSetup, ModelWithoutStatesOnlyMovesTheTime) {
    ModelTest test("stateless");
    // The function pointers are null, so this model must not go to RunAgainstExact; just its text
    // sections are used.
    OdeModel model{};
    model.objects = "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" FHz=\"1\" "
                    "PhaseDeg=\"0\" Amplitude=\"1\"/><Lib LibName=\"base\" SimObject=\"Math/Gain\" "
                    "Name=\"G\" Gain=\"2\"/>";
    model.connections = "<Connection G.In=\"S.Out\"/>";
    model.output = "object.G:port.Out";
    // With states this pair of settings is refused at the dense linear solver, as the test of
    // refused settings shows, so a successful build means that solver was not created.
    auto sim = test.Build(
        odetest::SundialsXml(model, "t_end=\"1\" dt=\"0.125\" lin_type=\"DENSE\" jtype=\"none\""));
    EXPECT_EQ(Sundials(*sim).GetNumSolverSteps(), 0);
    EXPECT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
    // Exact, here and for the row times below, because 0.125 is a power of two and its multiples
    // up to 1 carry no rounding.
    EXPECT_EQ(sim->GetTime(), 1.0);
    sim.reset();
    const auto table = test.Results();
    // Eight steps of 0.125 and the start make nine rows.
    ASSERT_EQ(table.times.size(), 9u);
    const auto gain = table.Column("G", "Out_0");
    for (size_t k = 0; k < table.times.size(); ++k) {
        EXPECT_EQ(table.times[k], 0.125 * static_cast<double>(k));
        // The gain doubles a sine of 1 Hz: at t = 0.125 the value is 2 sin(pi / 4), about 1.41421.
        // This shows that outputs follow the time although nothing is integrated.
        EXPECT_NEAR(gain[k], 2 * std::sin(2 * M_PI * table.times[k]), 1e-6);
    }
}
