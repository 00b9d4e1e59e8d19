#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using RunResult = testsupport::ProgramRun;

RunResult KorvoRun(const std::string& arguments, int timeoutSeconds = 120) {
    return testsupport::KorvoRun("--headless " + arguments, timeoutSeconds);
}

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::remove_all("host");
        fs::create_directory("host");
        fs::current_path("host");
        fs::create_directory_symlink(fs::path(testsupport::BinDir()) / "SimObjectLibraries",
                                     "SimObjectLibraries");
    }
    void TearDown() override { fs::current_path(previous); }
    fs::path previous;
};

const char* kGood = R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.5:2,2" STEPSIZE="0.1"
 FILEOUTPUT="object.S:ports"/></INTEGRATION><OBJECTS><Lib LibName="base" SimObject="Src/Sine"
 Name="S" FHz="1" PhaseDeg="0"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>)";

TEST_F(HostProgram, ExitCodesAndMessages) {
    testsupport::WriteFile("good.xml", kGood);
    testsupport::WriteFile("bad.xml", "<Contents><INTEGRATION><Engine/></INTEGRATION><OBJECTS>"
                                      "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\"/>"
                                      "</OBJECTS><INTERCONNECTIONS/><INITIALIZATION/>"
                                      "</Contents>");
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"", 64, "no model file given"},
        {"--frobnicate good.xml", 64, "unknown option --frobnicate"},
        {"--dt -1 good.xml", 64, "--dt must be greater than zero"},
        {"--print-level 5 good.xml", 64, "option --print-level needs a level from 0 to 4, got '5'"},
        {"--log-level 2.5 good.xml", 64, "option --log-level needs a level from 0 to 4, got '2.5'"},
        // Paces and slices that would keep a run from ending in any useful time.
        {"--real-time 0 good.xml", 64, "--real-time must be a factor from 0.001 to 1e+06, got '0'"},
        {"--real-time 1e-300 good.xml", 64,
         "--real-time must be a factor from 0.001 to 1e+06, got '1e-300'"},
        {"--real-time 2e6 good.xml", 64,
         "--real-time must be a factor from 0.001 to 1e+06, got '2e6'"},
        {"--dt 1e-300 good.xml", 64, "--dt must be at least 1e-09 s, got '1e-300'"},
        // KorvoRun asks for --headless first.
        {"--view good.xml", 64, "--view and --headless exclude each other"},
        // The log would overwrite the rows.
        {"-o same.txt -l same.txt good.xml", 64,
         "the results file and the log file must differ, both are 'same.txt'"},
        {"missing.xml", 1, "cannot read the model file 'missing.xml'"},
        {"--engine nowhere good.xml", 1, "cannot load the engine: nowhere/kvSimDll.so: "},
        {"bad.xml --print-level 0", 1,
         "the model could not be built: Simobject <S>: Neither PeriodS or FHz"},
        {"good.xml --print-level 0 -o out.txt", 0, "results in out.txt"},
        {"--help", 0, "Usage: korvo-run [options] MODEL.xml"},
    };
    // A usage error is found before any file is opened: the files of an earlier run stay.
    const std::string earlierRows = "Time;S;S;\n;Out_0;OutDot_0;\n0.000000e+00;0;6.28;\n";
    const std::string earlierLog = "Info:        an earlier run\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        testsupport::WriteFile("kept.txt", earlierRows);
        testsupport::WriteFile("kept.log", earlierLog);
        const RunResult run = KorvoRun(std::string("-o kept.txt -l kept.log ") + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        if (c.status == 64) {
            EXPECT_EQ(testsupport::ReadFile("kept.txt"), earlierRows);
            EXPECT_EQ(testsupport::ReadFile("kept.log"), earlierLog);
        }
    }
    const std::string results = testsupport::ReadFile("out.txt");
    EXPECT_EQ(results.substr(0, 20), "Time;S;S;\n;Out_0;Out");
}

// The view asked for where no X display can be opened: the build fails, and the program
// says how to run the model without the view.
TEST_F(HostProgram, WithoutADisplayTheViewsFailureSaysHowToRunHeadless) {
    testsupport::WriteFile("good.xml", kGood);
    for (const char* display : {"env -u DISPLAY", "env DISPLAY=:999"}) {
        SCOPED_TRACE(display);
        const RunResult run = testsupport::KorvoRun("--view good.xml", 120, display);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("no X display could be opened"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("korvo-run: the model could not be built (the error is above); "
                                  "run with --headless to run without the 3-D view\n"),
                  std::string::npos)
            << run.output;
    }
}

std::string SineModel(const std::string& integration) {
    return "<Contents><INTEGRATION><Engine " + integration +
           "/></INTEGRATION><OBJECTS><Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" "
           "FHz=\"1\" PhaseDeg=\"0\"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>";
}

// What a run's end tells the user: the exit status and the line that says why.
TEST_F(HostProgram, RunEndsAreReportedAsTheyHappened) {
    // Its targets start at the start time: from 0 it would take ten million calls to get
    // there (the timeout ends such a run as a failure).
    testsupport::WriteFile("late.xml", SineModel("TOUTPUT=\"1000000,1000000:0.5:1000002,1000002\" "
                                                 "STEPSIZE=\"0.1\""));
    testsupport::WriteFile("stops.xml",
                           "<Contents><INTEGRATION><Engine TOUTPUT=\"0,10\" STEPSIZE=\"0.1\"/>"
                           "</INTEGRATION><OBJECTS><Lib LibName=\"base\" SimObject=\"Sink/Exit\" "
                           "Name=\"Stop\" NumInput=\"1\" InPortWidth0=\"1\"/></OBJECTS>"
                           "<INTERCONNECTIONS><Connection Stop.In0=\"1\"/></INTERCONNECTIONS>"
                           "<INITIALIZATION/></Contents>");
    testsupport::WriteFile("final.xml", SineModel("TOUTPUT=\"0,1\" STEPSIZE=\"0.1\" "
                                                  "FINALSTATESFILE=\"/dev/full\""));
    testsupport::WriteFile("short.xml", SineModel("TOUTPUT=\"0,1\" STEPSIZE=\"0.1\""));
    testsupport::WriteFile("huge.xml", SineModel("TOUTPUT=\"1e9,1000000001\" STEPSIZE=\"0.1\""));
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"late.xml --print-level 0", 0, "finished at t = 1e+06 s"},
        {"stops.xml --print-level 0 --log-level 0", 2,
         "ended early at t = 0 s (end time 10 s); the log is off (--log-level 0)"},
        {"stops.xml --print-level 0", 2, "the log korvo.log says why"},
        // A run whose final states are lost has failed, though it reached its end.
        {"final.xml --print-level 0", 1,
         "The final states could not be written to \"/dev/full\": No space left on device."},
        {"short.xml --print-level 2 -l /dev/full", 0,
         "Warning!     Writing the log file /dev/full failed; later messages reach the"},
        // At 1e9 s the time's resolution (1.2e-7 s) is coarser than --dt: each call
        // advances by that resolution, and the run ends.
        {"huge.xml --print-level 0 --dt 1e-9", 0, "finished at t = 1e+09 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const RunResult run = KorvoRun(c.arguments, 60);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

// Library folders and files that cannot be used end the build with a message, never the
// program: a folder SimObjectLibraries that is a link to itself, and a library file cut
// short (a copy that did not finish), which the dynamic loader would map to its end and
// die on (SIGBUS).
TEST_F(HostProgram, LibrariesThatCannotBeLoadedAreRefusedWithAMessage) {
    testsupport::WriteFile("good.xml", kGood);
    fs::create_directory("cut");
    const std::string library =
        testsupport::ReadFile(testsupport::BinDir() + "/SimObjectLibraries/korvo_baseVis.so");
    testsupport::WriteFile("cut/korvo_baseVis.so", library.substr(0, 100000));
    std::string cut = kGood;
    cut.replace(cut.find("LibName=\"base\""), 14, "LibName=\"cut/base\"");
    testsupport::WriteFile("cut.xml", cut);
    const RunResult cutRun = KorvoRun("cut.xml --print-level 0");
    EXPECT_EQ(cutRun.status, 1) << cutRun.output;
    EXPECT_NE(cutRun.output.find("dlerror: The library " + fs::current_path().string() +
                                 "/cut/korvo_baseVis.so is cut short or damaged: its section "
                                 "headers lie beyond its end (100000 bytes); it is not loaded."),
              std::string::npos)
        << cutRun.output;

    fs::remove("SimObjectLibraries");
    fs::create_directory_symlink("SimObjectLibraries", "SimObjectLibraries");
    const RunResult loopRun = KorvoRun("good.xml --print-level 1");
    EXPECT_EQ(loopRun.status, 1) << loopRun.output;
    for (const char* says :
         {"korvo-run: note: the folder SimObjectLibraries here cannot be read (Too many levels "
          "of symbolic links)",
          "Simobject library file not found in one of: ",
          "korvo-run: the model could not be built"})
        EXPECT_NE(loopRun.output.find(says), std::string::npos) << says << "\n" << loopRun.output;
}

// Pacing sleeps so that simulated time runs at most F times as fast as the clock: 2 s at
// F = 10 take at least 0.2 s (less a step's worth).
TEST_F(HostProgram, RealTimePacesTheRun) {
    testsupport::WriteFile("paced.xml", SineModel("TOUTPUT=\"0,2\" STEPSIZE=\"0.1\""));
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = KorvoRun("paced.xml --print-level 0 --real-time 10", 60);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_GE(wall, 0.18);
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Errors that end a build or a step stand once on the console and once in the log, also
// those that their raisers did not log (the step error of an object that throws). The run
// then ends with its own status.
TEST_F(HostProgram, ErrorsAreToldOnce) {
    testsupport::WriteFile("nofreq.xml",
                           "<Contents><INTEGRATION><Engine/></INTEGRATION><OBJECTS><Lib "
                           "LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\"/></OBJECTS>"
                           "<INTERCONNECTIONS/><INITIALIZATION/></Contents>");
    testsupport::WriteFile(
        "fails.xml", "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.1:2,2\" STEPSIZE=\"0.1\" "
                     "FILEOUTPUT=\"object.D:states\"/></INTEGRATION><OBJECTS><Lib LibName=\"" +
                         std::string(KORVO_SIM_PLUGIN_DIR) +
                         "/simtest\" SimObject=\"Test/Decay\" Name=\"D\" FailAt=\"0.5\"/>"
                         "</OBJECTS><INTERCONNECTIONS/><INITIALIZATION><InitialCondition "
                         "D.x=\"1\"/></INITIALIZATION></Contents>");
    struct Case {
        const char* arguments;
        int status;
        const char* error;
        const char* says;
    };
    const Case cases[] = {
        {"nofreq.xml", 1, "Simobject <S>: Neither PeriodS or FHz",
         "the model could not be built (the error is above)"},
        {"fails.xml", 2, "Simobject <D>: failing at t = ",
         "the run ended early at t = 0.4 s (end time 2 s) on the error above, which the log "
         "korvo.log holds too"},
        {"fails.xml --print-level 0", 2, "Simobject <D>: failing at t = ",
         "the run ended early at t = 0.4 s (end time 2 s): Simobject <D>: failing at t = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const RunResult run = KorvoRun(c.arguments, 60);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(Count(run.output, c.error), 1u) << run.output;
        EXPECT_EQ(Count(run.output, c.says), 1u) << run.output;
        EXPECT_EQ(Count(testsupport::ReadFile("korvo.log"), c.error), 1u);
    }
    // The rows up to the failed step are all there.
    const std::string results = testsupport::ReadFile("results.txt");
    EXPECT_EQ(Count(results, "\n"), 2u + 5u) << results;

    // A first step that fails leaves the header, written at set-up, and no row.
    std::string first = testsupport::ReadFile("fails.xml");
    first.replace(first.find("FailAt=\"0.5\""), 12, "FailAt=\"0\"");
    testsupport::WriteFile("first.xml", first);
    const RunResult run = KorvoRun("first.xml --print-level 0 -o first.txt", 60);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(testsupport::ReadFile("first.txt"), "Time;D;\n;x_0;\n");
}

// A plug-in that throws what is no standard exception (throw 42) carries no text: the engine
// names the object and the phase, on the console and in the log, once, whichever phase it was.
TEST_F(HostProgram, ExceptionsOfNoStandardTypeNameTheObjectAndThePhase) {
    struct Case {
        const char* throwIn;
        int status;
        const char* says; // after "Simobject <T>: "
    };
    const Case cases[] = {
        {"constructor", 1, "the constructor of class \"Test/Thrower\" failed"},
        {"InitialConditionSetup", 1, "InitialConditionSetup failed"},
        {"FinalSetup", 1, "FinalSetup failed"},
        {"StateUpdate", 2, "StateUpdate failed"},
        {"OdeFcn", 2, "OdeFcn failed"},
        {"Out", 2, "an output port's function failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.throwIn);
        testsupport::WriteFile(
            "throws.xml", "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.1:1,1\" STEPSIZE=\"0.1\" "
                          "FILEOUTPUT=\"object.T:ports\"/></INTEGRATION><OBJECTS><Lib LibName=\"" +
                              std::string(KORVO_SIM_PLUGIN_DIR) +
                              "/simtest\" SimObject=\"Test/Thrower\" Name=\"T\" ThrowIn=\"" +
                              c.throwIn +
                              "\"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>");
        const std::string message =
            std::string("Simobject <T>: ") + c.says + " on an exception of an unknown type.";
        // Told by korvo-run itself, unwrapped, when the engine keeps the console quiet.
        const RunResult quiet = KorvoRun("throws.xml --print-level 0");
        EXPECT_EQ(quiet.status, c.status) << quiet.output;
        EXPECT_NE(quiet.output.find(": " + message + "\n"), std::string::npos) << quiet.output;
        // Told by the engine above korvo-run's last word, and logged once.
        const RunResult told = KorvoRun("throws.xml --print-level 1");
        EXPECT_EQ(told.status, c.status) << told.output;
        EXPECT_EQ(Count(told.output, "ERROR!       Simobject <T>: "), 1u) << told.output;
        EXPECT_EQ(told.output.find("Unknown exception"), std::string::npos) << told.output;
        EXPECT_EQ(Count(testsupport::ReadFile("korvo.log"), "ERROR!       Simobject <T>: "), 1u);
    }
}

// The progress line on a terminal is rewritten in place and ended, showing the time the run
// reached, before the engine's end box; in a pipe nothing is written with a carriage return.
TEST_F(HostProgram, TheProgressLineEndsBeforeTheEndBoxAndAPipeGetsNoCarriageReturns) {
    testsupport::WriteFile("paced.xml", SineModel("TOUTPUT=\"0,0:0.5:2.5,2.5\" STEPSIZE=\"0.1\""));
    using Console = testsupport::ChildProcess::Console;
    for (const Console console : {Console::kTerminal, Console::kFile}) {
        const bool terminal = console == Console::kTerminal;
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        testsupport::ChildProcess run(testsupport::BinDir() +
                                          "/korvo-run --headless paced.xml --real-time 1",
                                      terminal ? "terminal.out" : "pipe.out", "", console);
        ASSERT_EQ(run.Wait(60), 0) << run.Output();
        const std::string output = run.Output();
        // The time the run reached, as the program reports it at the end.
        const std::string finished = "korvo-run: finished at t = ";
        const size_t at = output.find(finished);
        ASSERT_NE(at, std::string::npos) << output;
        const std::string reached = output.substr(
            at + finished.size(), output.find(' ', at + finished.size()) - at - finished.size());
        EXPECT_GE(std::atof(reached.c_str()), 2.5);
        if (!terminal) {
            EXPECT_EQ(output.find('\r'), std::string::npos) << output;
            continue;
        }
        const std::string box = "\n             *------------------------------------------*\n";
        const size_t end = output.find(box);
        ASSERT_NE(end, std::string::npos) << output;
        const size_t update = output.rfind('\r', end);
        ASSERT_NE(update, std::string::npos) << output;
        // The last update: "t = <time reached> s, <factor> x real time   ".
        const std::string last = output.substr(update, end - update);
        const std::string head = "\rt = " + reached + " s, ", tail = " x real time   ";
        EXPECT_EQ(last.substr(0, head.size()), head) << output;
        ASSERT_GT(last.size(), tail.size()) << output;
        EXPECT_EQ(last.substr(last.size() - tail.size()), tail) << output;
    }
}

// A run stopped by a signal: the progress line on the terminal ends, and the console and the
// log say which signal stopped the run at which time; exit status 253. The model starts late, at
// 10^6 s: the progress line's factor counts from there (from 0 it would read some 10^6).
TEST_F(HostProgram, SignalsEndTheProgressLineAndSayWhenTheyStoppedTheRun) {
    testsupport::WriteFile("late.xml", SineModel("TOUTPUT=\"1000000,1000000:1:1000100,1000100\" "
                                                 "STEPSIZE=\"0.01\""));
    struct Case {
        int signal;
        const char* name;
    };
    const Case cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    std::vector<std::unique_ptr<testsupport::ChildProcess>> runs;
    for (const Case& c : cases)
        runs.push_back(std::make_unique<testsupport::ChildProcess>(
            testsupport::BinDir() + "/korvo-run --headless late.xml --real-time 2 -o " + c.name +
                ".txt -l " + c.name + ".log",
            std::string(c.name) + ".out", "", testsupport::ChildProcess::Console::kTerminal));
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runs[i]->WaitForOutput("x real time", 30)) << runs[i]->Output();
        runs[i]->Signal(c.signal);
        EXPECT_EQ(runs[i]->Wait(30), 253);
        const std::string output = runs[i]->Output();
        const size_t factorEnd = output.rfind(" x real time   \n");
        ASSERT_NE(factorEnd, std::string::npos) << output;
        const double factor = std::atof(output.substr(output.rfind(", ", factorEnd) + 2).c_str());
        EXPECT_GT(factor, 1.0) << output;
        EXPECT_LT(factor, 2.5) << output;
        const std::string says =
            std::string("Warning!     Simulation is stopped by signal ") + c.name + " at time ";
        const size_t at = output.find("\n" + says);
        ASSERT_NE(at, std::string::npos) << output;
        const double t = std::atof(output.c_str() + at + 1 + says.size());
        EXPECT_GT(t, 1000001.0) << output;
        EXPECT_LT(t, 1000100.0) << output;
        EXPECT_NE(testsupport::ReadFile(std::string(c.name) + ".log").find(says),
                  std::string::npos);
    }
}

// A stop signal while the model is being set up (a TCP server waiting for its client): the
// console and the log say which signal stopped the set-up, and the status is 253.
TEST_F(HostProgram, SignalsDuringTheSetUpSaySo) {
    testsupport::WriteFile("wait.xml", "<Contents><INTEGRATION><Engine TOUTPUT=\"0,1\" "
                                       "STEPSIZE=\"0.1\"/></INTEGRATION><OBJECTS><Lib LibName=\"" +
                                           std::string(KORVO_SIM_PLUGIN_DIR) +
                                           "/simtest\" SimObject=\"Test/Waiter\" Name=\"W\"/>"
                                           "</OBJECTS><INTERCONNECTIONS/><INITIALIZATION/>"
                                           "</Contents>");
    testsupport::ChildProcess run(testsupport::BinDir() +
                                      "/korvo-run --headless wait.xml -o wait.txt -l wait.log",
                                  "wait.out");
    ASSERT_TRUE(run.WaitForOutput("Waiter: waiting", 30)) << run.Output();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(30), 253);
    const std::string says = "Warning!     Simulation set-up is stopped by signal SIGTERM.\n";
    EXPECT_NE(run.Output().find(says), std::string::npos) << run.Output();
    EXPECT_NE(testsupport::ReadFile("wait.log").find(says), std::string::npos);
}

// A stop signal during a SUNDIALS run: its final-state file holds the time and the state
// reached, and the console says which signal stopped the run, as for the engine's own
// integrators. The model integrates 1 from 0: its state is the time.
TEST_F(HostProgram, SignalsWriteTheFinalStatesOfASundialsRun) {
    testsupport::WriteFile(
        "ramp.xml", "<Contents><INTEGRATION><Sundials t_end=\"1e9\" dt=\"0.01\" "
                    "final_states_file=\"ramp.bin\"/></INTEGRATION><OBJECTS><Lib LibName=\"base\" "
                    "SimObject=\"Math/Integrator\" Name=\"I\"/></OBJECTS><INTERCONNECTIONS>"
                    "<Connection I.In=\"1\"/></INTERCONNECTIONS><INITIALIZATION/></Contents>");
    testsupport::ChildProcess run(testsupport::BinDir() +
                                      "/korvo-run --headless ramp.xml --real-time 2 -o ramp.txt",
                                  "ramp.out", "", testsupport::ChildProcess::Console::kTerminal);
    ASSERT_TRUE(run.WaitForOutput("x real time", 30)) << run.Output();
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(30), 253);
    EXPECT_NE(run.Output().find("Warning!     Simulation is stopped by signal SIGINT at time "),
              std::string::npos)
        << run.Output();
    const std::string bytes = testsupport::ReadFile("ramp.bin");
    ASSERT_EQ(bytes.size(), 2 * sizeof(double));
    double saved[2];
    std::memcpy(saved, bytes.data(), sizeof saved);
    EXPECT_GT(saved[0], 0.0);
    EXPECT_NEAR(saved[1], saved[0], 1e-6);
}

} // namespace
