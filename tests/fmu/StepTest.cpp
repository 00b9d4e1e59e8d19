// Stepping through the test master: values exchanged with the engine at every
// communication step against the model's known answer, the stepping cases, failures, and
// the ends of an instance.
#include "FmuTestSupport.h"
#include "ThreadCount.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

namespace fs = std::filesystem;
using fmutest::FmuDir;
using fmutest::Input;
using fmutest::Mapping;
using fmutest::Master;
using fmutest::Output;
using fmutest::Parameter;
using fmutest::Settings;

const char* const kNotProxy =
    "1|info|not running in proxyfmu, could cause segfaults/crashes due to library conflicts!\n";

double GetReal(Master& master, fmi2Component c, fmi2ValueReference vr) {
    double value = std::nan("");
    EXPECT_EQ(master->fmi2GetReal(c, &vr, 1, &value), fmi2OK) << "value reference " << vr;
    return value;
}

void SetReal(Master& master, fmi2Component c, fmi2ValueReference vr, double value) {
    EXPECT_EQ(master->fmi2SetReal(c, &vr, 1, &value), fmi2OK) << "value reference " << vr;
}

double LastSuccessfulTime(Master& master, fmi2Component c) {
    double t = std::nan("");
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
    // The values stay readable until the instance is freed; a second terminate does nothing.
    EXPECT_NEAR(GetReal(master, c, 21), integral, 1e-9);
    EXPECT_EQ(master->fmi2Terminate(c), fmi2OK);
    EXPECT_EQ(master->fmi2DoStep(c, 3.0, h, fmi2True), fmi2Error);
    master->fmi2FreeInstance(c);
    EXPECT_EQ(master.Log(), std::string(kNotProxy) +
                                "3||fmi2DoStep: the engine is not running (before "
                                "fmi2ExitInitializationMode, or after fmi2Terminate)\n");
}

class Stepping : public fmutest::FmuTest {};

TEST_F(Stepping, FirstStepRunsFromTheStartTime) {
    ASSERT_EQ(Start(fmutest::LinkModel(), fmutest::LinkMapping(), 5.0, true, 10.0), fmi2OK)
        << master->Log();
    SetReal(*master, c, 10, 2.0);
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ((*master)->fmi2DoStep(c, 5.0 + 0.5 * k, 0.5, fmi2True), fmi2OK);
        EXPECT_NEAR(GetReal(*master, c, 21), 1.0 * (k + 1), 1e-12);
    }
    EXPECT_EQ(LastSuccessfulTime(*master, c), 7.0);
}

TEST_F(Stepping, StepAlreadyPassedByTheEngineNeitherSetsNorReads) {
    // The engine's fixed step of 0.3 passes the ends of several communication steps of 0.1.
    ASSERT_EQ(Start(fmutest::LinkModel("<Engine TOutput=\"0,0:1:1,1\" StepSize=\"0.3\" "
                                       "INTEGRATORMETHOD=\"2\"/>"),
                    fmutest::LinkMapping()),
              fmi2OK)
        << master->Log();
    SetReal(*master, c, 10, 1.0);
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.0, 0.1, fmi2True), fmi2OK);
    EXPECT_NEAR(GetReal(*master, c, 21), 0.3, 1e-12); // one engine step of 0.3
    SetReal(*master, c, 10, 5.0);
    for (int k = 1; k < 3; ++k) {
        ASSERT_EQ((*master)->fmi2DoStep(c, 0.1 * k, 0.1, fmi2True), fmi2OK);
        EXPECT_EQ(GetReal(*master, c, 20), 2.0); // not read again: still k u of the first step
        EXPECT_NEAR(GetReal(*master, c, 21), 0.3, 1e-12);
    }
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.3, 0.1, fmi2True), fmi2OK);
    EXPECT_EQ(GetReal(*master, c, 20), 10.0);
    EXPECT_NEAR(GetReal(*master, c, 21), 0.3 + 5.0 * 0.3, 1e-12);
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
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.0, 0.1, fmi2True), fmi2OK) << master->Log();
    const fmi2ValueReference y[3] = {30, 31, 32};
    double values[3] = {};
    EXPECT_EQ((*master)->fmi2GetReal(c, y, 3, values), fmi2OK);
    EXPECT_EQ(values[0], 2.0);
    EXPECT_EQ(values[1], 4.0);
    EXPECT_EQ(values[2], 6.0);
}

// An exit block ends the run once the integral of u reaches 1: with u = 4 at t = 0.25,
// inside the first communication step.
std::string ExitModel() {
    return "<Contents><INTEGRATION><Engine TOutput=\"0,0:1:1,1\" StepSize=\"0.01\" "
           "INTEGRATORMETHOD=\"2\"/></INTEGRATION><OBJECTS>"
           "<Lib LibName=\"base\" SimObject=\"System/ExternalLinkStandard\" Name=\"L\" "
           "outputPortNames=\"u\" Initial_u=\"0\" inputPortNames=\"z\" Size_z=\"1\"/>"
           "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"I\"/>"
           "<Lib LibName=\"base\" SimObject=\"Sink/Exit\" Name=\"E\" NumInput=\"1\" "
           "InPortWidth0=\"1\"/>"
           "</OBJECTS><INTERCONNECTIONS><Connection I.In=\"L.u\"/><Connection E.In0=\"I.Out\"/>"
           "<Connection L.z=\"I.Out\"/></INTERCONNECTIONS>"
           "<INITIALIZATION><InitialCondition I.State=\"0\"/></INITIALIZATION></Contents>";
}

TEST_F(Stepping, EngineFailureWellBeforeTheEndIsDiscard) {
    struct Case {
        const char* what;
        bool stopDefined;
    };
    for (const Case& k : {Case{"defined stop time", true}, Case{"undefined stop time", false}}) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(Start(ExitModel(),
                        Mapping(Settings() + Input(10, 1, "L", "u", "4") + Output(21, 1, "L", "z")),
                        0.0, k.stopDefined, 10.0),
                  fmi2OK)
            << master->Log();
        master->ClearLog();
        EXPECT_EQ((*master)->fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2Discard);
        EXPECT_EQ(master->Log(), "1|DoStep|Korvo failed to perform step...\n");
        EXPECT_EQ(LastSuccessfulTime(*master, c), 0.0);
        // The outputs were not read.
        EXPECT_EQ(GetReal(*master, c, 21), 0.0);
        EXPECT_EQ((*master)->fmi2Terminate(c), fmi2OK);
    }
}

TEST_F(Stepping, ResetForgetsTheMappings) {
    ASSERT_EQ(Start(fmutest::LinkModel(), fmutest::LinkMapping()), fmi2OK) << master->Log();
    SetReal(*master, c, 10, 1.0);
    ASSERT_EQ((*master)->fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK);
    master->ClearLog();
    EXPECT_EQ((*master)->fmi2Reset(c), fmi2OK);
    const fmi2ValueReference z[1] = {21};
    double value = 0;
    EXPECT_EQ((*master)->fmi2GetReal(c, z, 1, &value), fmi2Error);
    EXPECT_EQ((*master)->fmi2SetReal(c, z, 1, &value), fmi2Error);
    // The engine still runs: steps go on without inputs or outputs.
    EXPECT_EQ((*master)->fmi2DoStep(c, 0.5, 0.5, fmi2True), fmi2OK);
    EXPECT_EQ(master->Log(), "3||invalid map<K, T> key\n3||invalid map<K, T> key\n");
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
    for (const char* prefix : {"file_to_korvo_", "modeloutput_", "modellog_"})
        EXPECT_EQ(fmutest::FilesStartingWith(fmu.Path(), prefix).size(), 2u) << prefix;
    // Each run wrote its own log, and each log holds a whole run.
    for (const auto& log : fmutest::FilesStartingWith(fmu.Path(), "modellog_"))
        EXPECT_FALSE(testsupport::ReadFile(fmu.Path() + "/" + log).empty()) << log;
}

} // namespace
