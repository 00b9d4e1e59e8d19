#include "ModelTest.h"

#include <cstdio>
#include <exception>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ModelTest;

namespace {

// An integrator of n states that stays at 0: x' = 0 x.
std::string StillModel(const std::string& integration, int n) {
    const std::string width = "PortWidth=\"" + std::to_string(n) + "\"";
    return testsupport::ModelXml(
        integration,
        "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"I\" " + width +
            "/><Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"G\" Gain=\"0\" " + width + "/>",
        "<Connection I.In=\"G.Out\" G.In=\"I.Out\"/>");
}

std::string BuildError(ModelTest& test, const std::string& xml) {
    try {
        test.Build(xml);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// x' = 1e300 x from 1 with Euler steps of 1: x is 1e300 at 1 and overflows in the step from
// 1 to 2. The run stops there, naming the step and the state's object and name.
TEST(ClassicSolvers, BlownUpFixedStepNamesTheStepAndTheState) {
    ModelTest test("blow_up");
    auto sim = test.Build(testsupport::ModelXml(
        "INTEGRATORMETHOD=\"0\" STEPSIZE=\"1\" TOUTPUT=\"0,0:1:5,5\" FILEOUTPUT=\"objects:states\"",
        "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"Calm\"/>"
        "<Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"Wild\"/>"
        "<Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"G\" Gain=\"1e300\"/>",
        "<Connection Calm.In=\"0\" Wild.In=\"G.Out\" G.In=\"Wild.Out\"/>",
        "<InitialCondition Calm.State=\"0\" Wild.State=\"1\"/>"));
    std::string message = "(no error)";
    try {
        ModelTest::RunToEnd(*sim);
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("Inf or NaN value encountered in the fixed step from t = 1 to t = 2: "
                           "the state Wild::"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("(element number 1) is inf."), std::string::npos) << message;
    EXPECT_EQ(sim->GetTime(), 1.0);
}

// LOGSTATES keeps every step's states until the run ends. A run whose end and longest step
// already ask for more than the memory holds is refused before it starts, naming LOGSTATES;
// without it the same run is fine.
TEST(ClassicSolvers, StoredStatesThatCannotFitAreRefusedAtSetUp) {
    struct Case {
        const char* integration;
        const char* steps; // the lower bound the message gives
    };
    const Case cases[] = {
        {"STEPSIZE=\"1\" TOUTPUT=\"0,1e12\"", "1e+12 steps of at most 1"},
        {"HMAX=\"0.001\" TOUTPUT=\"0,1e10\"", "1e+13 steps of at most 0.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.integration);
        ModelTest test("stored_states");
        const std::string message =
            BuildError(test, StillModel(std::string(c.integration) + " LOGSTATES=\"1\"", 2));
        EXPECT_EQ(message.rfind("LOGSTATES keeps a copy of the 2 states at every step: the run "
                                "from 0 to ",
                                0),
                  0u)
            << message;
        EXPECT_NE(message.find(c.steps), std::string::npos) << message;
        EXPECT_NE(message.find("Switch LOGSTATES off or shorten the run."), std::string::npos)
            << message;
        ModelTest plain("stored_states_off");
        EXPECT_EQ(BuildError(plain, StillModel(c.integration, 2)), "(no error)");
    }
}

// An endless run cannot be judged before it starts: once the stored steps would pass their
// share of the memory (here half of an address space of 1 GB), the run stops with an error
// naming LOGSTATES instead of a bare "std::bad_alloc", at the time of the last stored step.
TEST(ClassicSolvers, StoredStatesStopTheRunBeforeTheMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        const rlimit limit{1000000000, 1000000000};
        std::string text = "(no error)";
        double time = -1.0;
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            text = "setrlimit failed";
        } else {
            try {
                ModelTest test("stored_states_run");
                auto sim = test.Build(StillModel(
                    "STEPSIZE=\"1\" TOUTPUT=\"0,inf\" LOGSTATES=\"1\" FILEOUTPUT=\"\"", 1000000));
                try {
                    ModelTest::RunToEnd(*sim, 100000);
                } catch (const std::exception& e) {
                    text = e.what();
                }
                time = sim->GetTime();
            } catch (const std::exception& e) {
                text = std::string("set-up: ") + e.what();
            } catch (...) {
                text = "set-up: an exception of unknown type";
            }
        }
        text = std::to_string(time) + "\n" + text;
        (void)!write(channel[1], text.data(), text.size());
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    const size_t line = text.find('\n');
    ASSERT_NE(line, std::string::npos) << text;
    const double time = std::stod(text.substr(0, line));
    const std::string message = text.substr(line + 1);
    // 5e8 bytes hold about 62 steps of 8 MB.
    EXPECT_GT(time, 25.0) << message;
    EXPECT_LT(time, 63.0) << message;
    const std::string next = std::to_string(static_cast<int>(time) + 1);
    EXPECT_NE(message.find("LOGSTATES keeps a copy of the 1000000 states at every step: the "
                           "states at t = " +
                           next + " do not fit beside the "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("of at most 0.5 GB, half the memory). Switch LOGSTATES off or shorten "
                           "the run."),
              std::string::npos)
        << message;
#endif
}
