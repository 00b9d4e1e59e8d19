// Stepping through the test master: values exchanged with the engine at every
// communication step against the model's known answer, the steps the unit refuses, engine
// failures, Reset, and the ends of an instance.
#include "FmuTestSupport.h"
#include "ThreadCount.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fmutest::ExitModel;
using fmutest::FmuDir;
using fmutest::Input;
using fmutest::Mapping;
using fmutest::Master;
using fmutest::Output;
using fmutest::Parameter;
using fmutest::Settings;

const char* const kNotProxy =
    "1|info|not running in proxyfmu, could cause segfaults/crashes due to library conflicts!\n";
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

double GetReal(Master& master, fmi2Component c, fmi2ValueReference vr) {
    double value = std::nan("");
    EXPECT_EQ(master->fmi2GetReal(c, &vr, 1, &value), fmi2OK) << "value reference " << vr;
    return value;
}

void SetReal(Master& master, fmi2Component c, fmi2ValueReference vr, double value) {
    EXPECT_EQ(master->fmi2SetReal(c, &vr, 1, &value), fmi2OK) << "value reference " << vr;
}

double LastSuccessfulTime(Master& master, fmi2Component c) {
    double t = 0.0;
    EXPECT_EQ(master->fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t), fmi2OK);
    return t;
}

// The example FMU: y = gain u and z = the integral of u. u is held over each step, so z
// is the sum of u h over the steps, exactly.
TEST(FmuStep, ExampleFollowsItsInputsStepByStep) {
    FmuDir fmu("step_example");
    fs::remove_all(fmu.Path());
    ASSERT_EQ(FmiUnpack(KORVO_EXAMPLE_FMU, fmu.Path().c_str()), 0);
    Master master(fmu.Path());
    const fmi2Component c = master.Instantiate(fmu.ResourcesLocation());
    ASSERT_NE(c, nullptr) << master.Log();
    const double gain = 3.0; // the mapping's start value is 2
    SetReal(master, c, 1, gain);
    ASSERT_EQ(FmiInitialize(master.Get(), c, 0.0, 1, 10.0), fmi2OK) << master.Log();

    const double h = 0.25;
    double integral = 0.0;
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        const double t = k * h, u = std::sin(1.0 + k) + 0.5 * k;
        SetReal(master, c, 10, u);
        ASSERT_EQ(master->fmi2DoStep(c, t, h, fmi2True), fmi2OK) << master.Log();
        integral += u * h;
        EXPECT_NEAR(GetReal(master, c, 20), gain * u, 1e-12);
        EXPECT_NEAR(GetReal(master, c, 21), integral, 1e-9);
        EXPECT_EQ(LastSuccessfulTime(master, c), t + h);
    }
    EXPECT_EQ(master->fmi2Terminate(c), fmi2OK);
    // The values stay readable until the instance is freed.
    EXPECT_NEAR(GetReal(master, c, 21), integral, 1e-9);
    EXPECT_EQ(master->fmi2DoStep(c, 3.0, h, fmi2True), fmi2Error);
    master->fmi2FreeInstance(c);
    EXPECT_EQ(master.Log(), std::string(kNotProxy) +
                                "3||fmi2DoStep: not allowed in the state terminated (only in "
                                "stepComplete)\n");
}

class Stepping : public fmutest::FmuTest {};

// Communication steps of 0.013 that the engine's steps do not divide: every output is the
// model's at t + h, whatever the integrator, and an input set at a communication point
// acts from that point on. z integrates u: 1.5 for ten steps, then -0.5.
TEST_F(Stepping, OutputsAreTheModelsAtTheEndOfEachStep) {
    struct Case {
        const char* what;
        std::string engine;
        double tolerance;
    };
    const Case cases[] = {
        {"fixed engine step 0.01",
         "<Engine TOutput=\"0,0:0.1:10,11\" StepSize=\"0.01\" INTEGRATORMETHOD=\"2\"/>", 1e-13},
        {"fixed engine step 0.3, longer than the communication step",
         "<Engine TOutput=\"0,0:0.1:10,11\" StepSize=\"0.3\" INTEGRATORMETHOD=\"2\"/>", 1e-13},
        {"error-controlled engine steps",
         "<Engine TOutput=\"0,0:0.1:10,11\" INTEGRATORMETHOD=\"2\"/>", 1e-12},
        {"Sundials with increments of 0.01", "<Sundials t_end=\"10\" dt=\"0.01\"/>", 1e-8},
    };
    const double h = 0.013;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(Start(fmutest::LinkModel(k.engine), fmutest::LinkMapping()), fmi2OK)
            << master->Log();
        double t = 0.0;
        for (int step = 0; step < 20; ++step) {
            SCOPED_TRACE(step);
            const double u = step < 10 ? 1.5 : -0.5;
            SetReal(*master, c, 10, u);
            ASSERT_EQ((*master)->fmi2DoStep(c, t, h, fmi2True), fmi2OK) << master->Log();
            t += h;
            const double z = step < 10 ? 1.5 * t : 1.5 * (10 * h) - 0.5 * (t - 10 * h);
            EXPECT_NEAR(GetReal(*master, c, 21), z, k.tolerance);
            EXPECT_EQ(GetReal(*master, c, 20), 2.0 * u);
            EXPECT_EQ(LastSuccessfulTime(*master, c), t);
        }
    }
}

// The engine starts at the master's start time, also a negative one, and takes no step
// before the first fmi2DoStep: with u = 2 from the start, z is 0 until then.
TEST_F(Stepping, FirstStepRunsFromTheStartTime) {
    const std::string mapping =
        Mapping(Settings() + Parameter(1, 1, "real", "k", "2") + Input(10, 1, "L", "u", "2") +
                Output(20, 1, "L", "y") + Output(21, 1, "L", "z"));
    for (const double start : {5.0, -2.0}) {
        SCOPED_TRACE(start);
        ASSERT_EQ(Start(fmutest::LinkModel(), mapping, start, true, 10.0), fmi2OK) << master->Log();
        EXPECT_EQ(GetReal(*master, c, 21), 0.0);
        EXPECT_EQ(GetReal(*master, c, 20), 4.0);
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ((*master)->fmi2DoStep(c, start + 0.5 * k, 0.5, fmi2True), fmi2OK)
                << master->Log();
            EXPECT_NEAR(GetReal(*master, c, 21), 1.0 * (k + 1), 1e-12);
        }
        EXPECT_EQ(LastSuccessfulTime(*master, c), start + 2.0);
    }
}

// Any stop time at or after the start time runs, below zero too; the results file has the
// model's own output step (0.5) from the start time on, whatever the communication steps
// (0.4 here): z = u (t + 3) with u = 2.
TEST_F(Stepping, NegativeTimesRunAndWriteTheModelsOutputTimes) {
    const std::string model = fmutest::LinkModel("<Engine TOutput=\"0,0:0.5:10,11\" "
                                                 "StepSize=\"0.01\" INTEGRATORMETHOD=\"2\" "
                                                 "FILEOUTPUT=\"object.I:port.Out\"/>");
    ASSERT_EQ(Start(model,
                    Mapping(Settings() + Parameter(1, 1, "real", "k", "2") +
                            Input(10, 1, "L", "u", "2") + Output(21, 1, "L", "z")),
                    -3.0, true, -1.0),
              fmi2OK)
        << master->Log();
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ((*master)->fmi2DoStep(c, -3.0 + 0.4 * k, 0.4, fmi2True), fmi2OK) << master->Log();
        EXPECT_NEAR(GetReal(*master, c, 21), 2.0 * 0.4 * (k + 1), 1e-12);
    }
    (*master)->fmi2FreeInstance(c);
    c = nullptr;
    const auto results = fmutest::FilesStartingWith(fmu->Path(), "modeloutput_");
    ASSERT_EQ(results.size(), 1u);
    std::istringstream rows(testsupport::ReadFile(fmu->Path() + "/" + results[0]));
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "Time;I;");
    std::getline(rows, line);
    std::vector<double> times;
    while (std::getline(rows, line)) {
        double t = 0.0, z = 0.0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf;%lf;", &t, &z), 2) << line;
        times.push_back(t);
        EXPECT_NEAR(z, 2.0 * (t + 3.0), 1e-9) << line;
    }
    EXPECT_EQ(times, (std::vector<double>{-3.0, -2.5, -2.0, -1.5, -1.0}));
}

TEST_F(Stepping, ModelWithoutInputsAndOutputsAdvances) {
    ASSERT_EQ(Start(fmutest::LinkModel(), Mapping(Settings())), fmi2OK) << master->Log();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ((*master)->fmi2DoStep(c, 0.5 * k, 0.5, fmi2True), fmi2OK);
    EXPECT_EQ(LastSuccessfulTime(*master, c), 1.5);
    EXPECT_EQ(master->Log(), kNotProxy);
}

TEST_F(Stepping, WideOutputFillsItsSlots) {
    // u (width 3) through a gain of 2 into y (width 3). Real slots: the step size 0, u 1..3
    // and y 4..6, reached at value references 30..32.
    const std::string model =
        "<Contents><INTEGRATION><Engine TOutput=\"0,0:1:1,1\" StepSize=\"0.01\"/>"
        "</INTEGRATION><OBJECTS>"
        "<Lib LibName=\"base\" SimObject=\"System/ExternalLinkStandard\" Name=\"L\" "
        "outputPortNames=\"u\" Initial_u=\"0,0,0\" inputPortNames=\"y\" Size_y=\"3\"/>"
        "<Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"G\" Gain=\"2\" PortWidth=\"3\"/>"
        "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"I\"/>"
        "</OBJECTS><INTERCONNECTIONS><Connection G.In=\"L.u\"/><Connection L.y=\"G.Out\"/>"
        "<Connection I.In=\"0\"/></INTERCONNECTIONS>"
        "<INITIALIZATION><InitialCondition I.State=\"0\"/></INITIALIZATION></Contents>";
    ASSERT_EQ(Start(model, Mapping(Settings() + Input(20, 3, "L", "u", "1, 2, 3") +
                                   Output(30, 3, "L", "y"))),
              fmi2OK)
        << master->Log();
    const fmi2ValueReference y[3] = {30, 31, 32};
    const fmi2ValueReference u[3] = {20, 21, 22};
    const double input[3] = {-1, 0.5, 4};
    EXPECT_EQ((*master)->fmi2SetReal(c, u, 3, input), fmi2OK);
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.0, 0.1, fmi2True), fmi2OK) << master->Log();
    double values[3] = {};
    EXPECT_EQ((*master)->fmi2GetReal(c, y, 3, values), fmi2OK);
    EXPECT_EQ(values[0], -2.0);
    EXPECT_EQ(values[1], 1.0);
    EXPECT_EQ(values[2], 8.0);
}

// Right after the start the outputs are the started model's, as a host of the engine's C
// interface reads them, and so they stay step by step.
TEST_F(Stepping, OutputsAfterInitialisationAreTheDirectRuns) {
    const std::string model = fmutest::LinkModel(
        "<Engine TOutput=\"0,0:0.1:10,11\" StepSize=\"0.01\" INTEGRATORMETHOD=\"2\"/>",
        "<Var Name=\"k\" Value=\"1\"/>", "2.5");
    const std::string mapping =
        Mapping(Settings() + Parameter(1, 1, "real", "k", "3") + Input(10, 1, "L", "u", "1.5") +
                Output(20, 1, "L", "y") + Output(21, 1, "L", "z"));
    ASSERT_EQ(Start(model, mapping), fmi2OK) << master->Log();
    const fmutest::DirectRun direct = fmutest::RunDirectly(
        fmutest::LinkModel("<Engine TOutput=\"0,0:0.1:10,11\" StepSize=\"0.01\" "
                           "INTEGRATORMETHOD=\"2\"/>",
                           "<Var Name=\"k\" Value=\"3\"/>", "2.5"),
        1.5, {0.5, 1.0, 1.5});
    EXPECT_EQ(direct.y[0], 4.5);
    EXPECT_EQ(direct.z[0], 2.5);
    EXPECT_EQ(GetReal(*master, c, 20), direct.y[0]);
    EXPECT_EQ(GetReal(*master, c, 21), direct.z[0]);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ((*master)->fmi2DoStep(c, 0.5 * k, 0.5, fmi2True), fmi2OK) << master->Log();
        EXPECT_EQ(GetReal(*master, c, 20), direct.y[k + 1]);
        EXPECT_NEAR(GetReal(*master, c, 21), direct.z[k + 1], 1e-12);
    }
}

// A step the master cannot ask for is an error that names what is wrong and changes
// nothing: the instance goes on from where the last good step ended.
TEST_F(Stepping, RefusedStepsLeaveTheInstanceWhereItWas) {
    ASSERT_EQ(Start(fmutest::LinkModel(), fmutest::LinkMapping()), fmi2OK) << master->Log();
    SetReal(*master, c, 10, 2.0);
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK);
    struct Case {
        const char* what;
        double t, h;
        const char* text;
    };
    const char* const kSize = "fmi2DoStep: the communication step size must be a finite number "
                              "above 0, got ";
    const Case cases[] = {
        {"infinite step", 0.5, kInf, "inf"},
        {"NaN step", 0.5, kNaN, "nan"},
        {"zero step", 0.5, 0.0, "0"},
        {"negative step", 0.5, -0.5, "-0.5"},
        {"step back", 0.0, 0.5,
         "fmi2DoStep: the communication point 0 is not the end of the last step, 0.5"},
        {"gap", 1.0, 0.5,
         "fmi2DoStep: the communication point 1 is not the end of the last step, 0.5"},
        {"NaN point", kNaN, 0.5,
         "fmi2DoStep: the communication point nan is not the end of the last step, 0.5"},
        {"step too small for the time", 0.5, 1e-20,
         "fmi2DoStep: the communication step size 1e-20 does not advance the time at 0.5"},
        {"past the stop time", 0.5, 10.0,
         "fmi2DoStep: the step from 0.5 to 10.5 passes the stop time 10 given to "
         "fmi2SetupExperiment"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        master->ClearLog();
        EXPECT_EQ((*master)->fmi2DoStep(c, k.t, k.h, fmi2True), fmi2Error);
        const std::string text = k.text;
        EXPECT_EQ(master->Log(),
                  "3||" + (text.rfind("fmi2DoStep", 0) == 0 ? text : kSize + text) + "\n");
        EXPECT_EQ(LastSuccessfulTime(*master, c), 0.5);
        EXPECT_EQ(GetReal(*master, c, 21), 1.0);
    }
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.5, 0.5, fmi2True), fmi2OK) << master->Log();
    EXPECT_NEAR(GetReal(*master, c, 21), 2.0, 1e-12);
    // Up to the stop time exactly.
    ASSERT_EQ((*master)->fmi2DoStep(c, 1.0, 9.0, fmi2True), fmi2OK) << master->Log();
    EXPECT_NEAR(GetReal(*master, c, 21), 20.0, 1e-9);
}

// The model's own end (its exit block) inside a step: fmi2Discard, the simulation has
// ended (what a master asks after a Discard), the values stay readable, and the instance
// can only terminate or reset; after fmi2Reset it runs again.
TEST_F(Stepping, ModelsOwnEndDiscardsTheStepAndEndsTheSimulation) {
    for (const bool stopDefined : {true, false}) {
        SCOPED_TRACE(stopDefined ? "defined stop time" : "undefined stop time");
        ASSERT_EQ(Start(ExitModel(),
                        Mapping(Settings() + Input(10, 1, "L", "u", "4") + Output(21, 1, "L", "z")),
                        0.0, stopDefined, 10.0),
                  fmi2OK)
            << master->Log();
        fmi2Boolean ended = fmi2True;
        EXPECT_EQ((*master)->fmi2GetBooleanStatus(c, fmi2Terminated, &ended), fmi2OK);
        EXPECT_EQ(ended, fmi2False);
        master->ClearLog();
        EXPECT_EQ((*master)->fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2Discard);
        EXPECT_EQ(master->Log().rfind("1|DoStep|Korvo failed to perform step... The model's run "
                                      "ended at t = 0.2",
                                      0),
                  0u)
            << master->Log();
        EXPECT_EQ(LastSuccessfulTime(*master, c), 0.0);
        EXPECT_EQ((*master)->fmi2GetBooleanStatus(c, fmi2Terminated, &ended), fmi2OK);
        EXPECT_EQ(ended, fmi2True);
        // The outputs stay those of the last communication point.
        EXPECT_EQ(GetReal(*master, c, 21), 0.0);

        master->ClearLog();
        EXPECT_EQ((*master)->fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2Error);
        EXPECT_EQ(master->Log(), "3||fmi2DoStep: not allowed in the state stepFailed (only in "
                                 "stepComplete)\n");
        EXPECT_EQ((*master)->fmi2Terminate(c), fmi2OK);
        ASSERT_EQ((*master)->fmi2Reset(c), fmi2OK) << master->Log();
        SetReal(*master, c, 10, 0.5);
        ASSERT_EQ(FmiInitialize(master->Get(), c, 0.0, stopDefined, 10.0), fmi2OK) << master->Log();
        ASSERT_EQ((*master)->fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK) << master->Log();
        EXPECT_NEAR(GetReal(*master, c, 21), 0.25, 1e-12);
        EXPECT_EQ((*master)->fmi2GetBooleanStatus(c, fmi2Terminated, &ended), fmi2OK);
        EXPECT_EQ(ended, fmi2False);
    }
}

// The link model with an object of the test plug-ins that fails once the time passes 0.3.
std::string FailingModel() {
    return "<Contents><INTEGRATION><Engine TOutput=\"0,0:0.1:10,11\" StepSize=\"0.01\" "
           "INTEGRATORMETHOD=\"2\"/></INTEGRATION><OBJECTS>"
           "<Lib LibName=\"base\" SimObject=\"System/ExternalLinkStandard\" Name=\"L\" "
           "outputPortNames=\"u\" Initial_u=\"0\" inputPortNames=\"z\" Size_z=\"1\"/>"
           "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"I\"/>"
           "<Lib LibName=\"" KORVO_SIM_PLUGIN_DIR "/simtest\" SimObject=\"Test/Decay\" "
           "Name=\"D\" FailAt=\"0.3\"/>"
           "</OBJECTS><INTERCONNECTIONS><Connection I.In=\"L.u\"/><Connection L.z=\"I.Out\"/>"
           "</INTERCONNECTIONS><INITIALIZATION><InitialCondition I.State=\"0\" D.x=\"1\"/>"
           "</INITIALIZATION></Contents>";
}

// A step that fails in the engine puts the instance into the error state: fmi2Error with
// the engine's message, then only the getters (to see what went wrong), fmi2Reset and
// fmi2FreeInstance; after fmi2Reset the instance runs again.
TEST_F(Stepping, FailedEngineStepLeavesGettersResetAndFree) {
    ASSERT_EQ(Start(FailingModel(),
                    Mapping(Settings() + Input(10, 1, "L", "u", "1") + Output(21, 1, "L", "z"))),
              fmi2OK)
        << master->Log();
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.0, 0.25, fmi2True), fmi2OK) << master->Log();
    master->ClearLog();
    EXPECT_EQ((*master)->fmi2DoStep(c, 0.25, 0.25, fmi2True), fmi2Error);
    EXPECT_EQ(master->Log().rfind("3||fmi2DoStep: the engine failed in the step from 0.25 to "
                                  "0.5 : ",
                                  0),
              0u)
        << master->Log();
    EXPECT_NE(master->Log().find("Simobject <D>: failing at t = "), std::string::npos)
        << master->Log();

    EXPECT_NEAR(GetReal(*master, c, 21), 0.25, 1e-12);
    master->ClearLog();
    const fmi2ValueReference u[1] = {10};
    const double one[1] = {1.0};
    double t = 0.0;
    EXPECT_EQ((*master)->fmi2DoStep(c, 0.25, 0.25, fmi2True), fmi2Error);
    EXPECT_EQ((*master)->fmi2SetReal(c, u, 1, one), fmi2Error);
    EXPECT_EQ((*master)->fmi2Terminate(c), fmi2Error);
    EXPECT_EQ((*master)->fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t), fmi2Error);
    EXPECT_EQ(master->Log(),
              "3||fmi2DoStep: not allowed in the state error (only in stepComplete)\n"
              "3||fmi2SetReal: not allowed in the state error (only in instantiated, "
              "initializationMode, stepComplete)\n"
              "3||fmi2Terminate: not allowed in the state error (only in stepComplete, "
              "stepFailed)\n"
              "3||fmi2GetRealStatus: not allowed in the state error (only in stepComplete, "
              "stepInProgress, stepFailed, terminated)\n");

    ASSERT_EQ((*master)->fmi2Reset(c), fmi2OK) << master->Log();
    ASSERT_EQ(FmiInitialize(master->Get(), c, 0.0, 1, 10.0), fmi2OK) << master->Log();
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.0, 0.25, fmi2True), fmi2OK) << master->Log();
    EXPECT_NEAR(GetReal(*master, c, 21), 0.25, 1e-12);
}

// fmi2Reset brings the instance back to where fmi2Instantiate left it: the mapping's start
// values, no experiment, no last successful time; the second run gives the first one's
// values, after fmi2Terminate too.
TEST_F(Stepping, ResetGivesTheFirstRunAgain) {
    Prepare(fmutest::LinkModel(), fmutest::LinkMapping());
    c = master->Instantiate(fmu->Location());
    ASSERT_NE(c, nullptr) << master->Log();
    // From the instantiated state: the start values can be read in initialisation mode.
    const auto run = [&] {
        std::vector<double> values;
        EXPECT_EQ((*master)->fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 10.0), fmi2OK);
        EXPECT_EQ((*master)->fmi2EnterInitializationMode(c), fmi2OK);
        values.push_back(GetReal(*master, c, 1));
        values.push_back(GetReal(*master, c, 10));
        SetReal(*master, c, 1, 3.0);
        EXPECT_EQ((*master)->fmi2ExitInitializationMode(c), fmi2OK) << master->Log();
        EXPECT_TRUE(std::isnan(LastSuccessfulTime(*master, c)));
        for (int k = 0; k < 5; ++k) {
            SetReal(*master, c, 10, 1.0 + k);
            EXPECT_EQ((*master)->fmi2DoStep(c, 0.25 * k, 0.25, fmi2True), fmi2OK);
            values.push_back(GetReal(*master, c, 20));
            values.push_back(GetReal(*master, c, 21));
        }
        return values;
    };
    const std::vector<double> first = run();
    EXPECT_EQ(first[0], 2.0);
    EXPECT_EQ(first[1], 0.0);
    EXPECT_EQ(first[10], 15.0);
    EXPECT_NEAR(first[11], 0.25 * (1 + 2 + 3 + 4 + 5), 1e-12);
    for (const bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "reset after fmi2Terminate" : "reset while running");
        if (terminate) {
            EXPECT_EQ((*master)->fmi2Terminate(c), fmi2OK);
        }
        ASSERT_EQ((*master)->fmi2Reset(c), fmi2OK) << master->Log();
        EXPECT_EQ(run(), first);
    }
    EXPECT_EQ(fmutest::FilesStartingWith(fmu->Path(), "file_to_korvo_").size(), 3u);
}

// The engine read the parameters when it started, and the model calculates the outputs:
// setting either is an error naming the variable, which keeps its value.
TEST_F(Stepping, FixedParametersAndOutputsCannotBeSet) {
    Prepare(fmutest::LinkModel(), fmutest::LinkMapping());
    c = master->Instantiate(fmu->Location());
    ASSERT_NE(c, nullptr) << master->Log();
    const fmi2ValueReference y[1] = {20}, zero[1] = {0};
    const double value[1] = {7.0};
    EXPECT_EQ((*master)->fmi2SetReal(c, y, 1, value), fmi2Error);
    EXPECT_EQ(master->Log(), "3||fmi2SetReal: \"L.y\" (value reference 20) is an output, which "
                             "the model calculates\n");
    ASSERT_EQ(FmiInitialize(master->Get(), c, 0.0, 1, 10.0), fmi2OK) << master->Log();

    const fmi2Boolean on[1] = {fmi2True};
    const fmi2String name[1] = {"other.bin"};
    const fmi2ValueReference k[1] = {1};
    struct Case {
        const char* what;
        std::function<fmi2Status()> call;
        std::string text;
    };
    const std::string fixed = " is fixed: it can be set only before fmi2ExitInitializationMode";
    const Case cases[] = {
        {"a real parameter", [&] { return (*master)->fmi2SetReal(c, k, 1, value); },
         "fmi2SetReal: the parameter \"k\" (value reference 1)" + fixed},
        {"the step size", [&] { return (*master)->fmi2SetReal(c, zero, 1, value); },
         "fmi2SetReal: the parameter \"fmu_step\" (value reference 0)" + fixed},
        {"the visual flag", [&] { return (*master)->fmi2SetBoolean(c, zero, 1, on); },
         "fmi2SetBoolean: the parameter \"fmu_visual\" (value reference 0)" + fixed},
        {"the initial-states file", [&] { return (*master)->fmi2SetString(c, zero, 1, name); },
         "fmi2SetString: the parameter \"fmu_states\" (value reference 0)" + fixed},
        {"an output", [&] { return (*master)->fmi2SetReal(c, y, 1, value); },
         "fmi2SetReal: \"L.y\" (value reference 20) is an output, which the model calculates"},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        master->ClearLog();
        EXPECT_EQ(e.call(), fmi2Error);
        EXPECT_EQ(master->Log(), "3||" + e.text + "\n");
    }
    EXPECT_EQ(GetReal(*master, c, 1), 2.0);
    SetReal(*master, c, 10, 1.5);
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK);
    EXPECT_EQ(GetReal(*master, c, 20), 3.0);
}

TEST(FmuInstances, OneAfterTheOtherEachRunAndWriteTheirOwnFiles) {
    FmuDir fmu("instances", true);
    fmu.WriteModel(fmutest::LinkModel());
    fmu.WriteMapping(fmutest::LinkMapping());
    Master master(fmu.Path());
    const int threads = SettledThreadCount();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const fmi2Component c = master.Instantiate(fmu.Location());
        ASSERT_NE(c, nullptr) << master.Log();
        ASSERT_EQ(FmiInitialize(master.Get(), c, 0.0, 1, 1.0), fmi2OK) << master.Log();
        SetReal(master, c, 10, 1.0 + run);
        ASSERT_EQ(master->fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK);
        EXPECT_NEAR(GetReal(master, c, 21), 0.5 * (1.0 + run), 1e-12);
        // The second instance is freed without terminating: that stops its engine too.
        if (run == 0) {
            EXPECT_EQ(master->fmi2Terminate(c), fmi2OK);
        }
        master->fmi2FreeInstance(c);
        EXPECT_EQ(ThreadCountReaching(threads), threads);
    }
    // The edited model files went with their instances; the results and logs stay.
    EXPECT_TRUE(fmutest::FilesStartingWith(fmu.Path(), "file_to_korvo_").empty());
    for (const char* prefix : {"modeloutput_", "modellog_"})
        EXPECT_EQ(fmutest::FilesStartingWith(fmu.Path(), prefix).size(), 2u) << prefix;
    // Each run wrote its own log, and each log holds a whole run.
    for (const auto& log : fmutest::FilesStartingWith(fmu.Path(), "modellog_"))
        EXPECT_FALSE(testsupport::ReadFile(fmu.Path() + "/" + log).empty()) << log;
}

} // namespace
