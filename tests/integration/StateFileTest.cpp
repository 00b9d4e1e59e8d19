/*
 * Checks the files an integrator starts from and leaves behind. Both are plain doubles, the time
 * first and then the states, which WriteDoubles and ReadDoubles handle. The final-state file is
 * written when the integrator is destroyed, so a test lets it go out of scope before it looks for
 * new contents. The last two tests cover stop signals, using a forked child for the run that a
 * signal ends.
 */
#include "CExceptions.h"
#include "CIntegratorData.h"
#include "FakeModel.h"
#include "IntegratorHarness.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testmodels::FakeModel;
using testmodels::Harness;
using testmodels::MakeOptions;

// There is no header, so a file takes 8 bytes per value and its size alone tells how many it
// holds. The stream closes on return, which makes the file complete for the next reader.
void WriteDoubles(const std::string& path, const std::vector<double>& values) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(double)));
}

// Bytes beyond the last whole double are dropped: 20 bytes give two values, and the copy stops
// after 16.
std::vector<double> ReadDoubles(const std::string& path) {
    const std::string bytes = testsupport::ReadFile(path);
    std::vector<double> values(bytes.size() / sizeof(double));
    std::copy(bytes.begin(), bytes.begin() + values.size() * sizeof(double),
              reinterpret_cast<char*>(values.data()));
    return values;
}

// Sets an environment variable for its lifetime.
class EnvVar {
public:
    // Keeps the pointer and not the text, so the name must outlive the object, as a string literal
    // does.
    EnvVar(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar() { unsetenv(name_); }
    // A copy would unset the variable when it ends, while the original still needs it.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
};

// A run stopped at its end and continued from its final-state file arrives where one
// uninterrupted run does.
TEST(StateFiles, FinalStatesContinueTheRun) {
    testsupport::ScratchDir dir("continue");
    const std::string first = dir.File("first.bin"), second = dir.File("second.bin"),
                      whole = dir.File("whole.bin");
    // The harness and integrator live inside the lambda, so the final-state file is written by the
    // time it returns. The result is copied out before that, and the model belongs to the caller
    // so that its rows remain.
    const auto run = [](const std::string& outputTimes, const std::string& initial,
                        const std::string& final, FakeModel& model) {
        Harness harness;
        auto options = MakeOptions("RKCK45", 0.01, outputTimes);
        options->initialStatesFile = initial;
        options->finalStatesFile = final;
        auto integrator = harness.Make(model, std::move(options));
        EXPECT_EQ(integrator->RunToEnd(), StepResult::kEnded);
        const double* x = integrator->GetStates();
        std::vector<double> reached{integrator->GetTime(), x[0], x[1]};
        return reached;
    };

    FakeModel firstModel(testmodels::Oscillator(1.0));
    // An end of 5.005 lies half a step off the grid of 0.01. The run stops near 5.01, and the
    // rounding of the summed times cannot add or lose a step. The continued and the whole run both
    // stop near 10.01 for the same reason, which makes their states comparable.
    const std::vector<double> firstEnd = run("0,0:1:5.005,5.005", "", first, firstModel);
    // The time and two states, 8 bytes each.
    EXPECT_EQ(fs::file_size(first), 24u);
    EXPECT_EQ(ReadDoubles(first), firstEnd);
    EXPECT_FALSE(fs::exists(first + ".tmp"));

    FakeModel secondModel(testmodels::Oscillator(1.0));
    run("0,0:1:10.005,10.005", first, second, secondModel);
    // The file's time is the start, whatever the output times say.
    ASSERT_FALSE(secondModel.rows.empty());
    // Exact equality is right here, since the doubles pass through the file bit for bit.
    EXPECT_EQ(secondModel.rows.front().t, firstEnd[0]);
    EXPECT_EQ(secondModel.rows.front().x,
              std::vector<double>(firstEnd.begin() + 1, firstEnd.end()));

    FakeModel wholeModel(testmodels::Oscillator(1.0));
    run("0,0:1:10.005,10.005", "", whole, wholeModel);
    const std::vector<double> a = ReadDoubles(second), b = ReadDoubles(whole);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-12) << i;
    // Agreement between the runs would not show a shared error, so the position is also compared
    // with cos t.
    EXPECT_NEAR(b[1], std::cos(b[0]), 1e-8);
}

TEST(StateFiles, StartTimeAfterTheFileName) {
    testsupport::ScratchDir dir("start");
    const std::string path = dir.File("seven.bin");
    WriteDoubles(path, {7.0, 0.25, -0.5});
    FakeModel model(testmodels::Oscillator(1.0));
    Harness harness;
    auto options = MakeOptions("Euler1", 0.5, "0,0:1:200,200");
    // The number after the comma replaces the 7 stored in the file, but the states still come from
    // the file. The blanks around the comma do not count.
    options->initialStatesFile = path + " , 100";
    auto integrator = harness.Make(model, std::move(options));
    EXPECT_EQ(integrator->GetTime(), 100.0);
    integrator->Step();
    // One step reaches 100.5, before the next output time, so the start row stands alone.
    ASSERT_EQ(model.rows.size(), 1u);
    EXPECT_EQ(model.rows[0].t, 100.0);
    EXPECT_EQ(model.rows[0].x, (std::vector<double>{0.25, -0.5}));

    // Blanks inside the time are dropped, as in TOUTPUT.
    options = MakeOptions("Euler1", 0.5, "0,0:1:200,200");
    options->initialStatesFile = path + ",1 00";
    EXPECT_EQ(harness.Make(model, std::move(options))->GetTime(), 100.0);

    // The default output times end at 10, before the start.
    options = MakeOptions("Euler1", 0.5, "0,0:1:10,10");
    options->initialStatesFile = path + ",100";
    EXPECT_EQ(testmodels::ConstructionError(model, std::move(options)),
              "Requested output times are not correctly formed.");
}

TEST(StateFiles, BadFilesAreErrors) {
    testsupport::ScratchDir dir("bad");
    const std::string longer = dir.File("longer.bin"), shorter = dir.File("shorter.bin"),
                      missing = dir.File("missing.bin");
    // The oscillator has two states and expects 24 bytes. These files hold 32 and 16, one double
    // too many and one too few.
    WriteDoubles(longer, {0.0, 1.0, 2.0, 3.0});
    WriteDoubles(shorter, {0.0, 1.0});
    const std::string notATime = dir.File("nan.bin"), good = dir.File("good.bin"),
                      folder = dir.File("folder");
    // The size is right, so the start time is what gets refused.
    WriteDoubles(notATime, {std::nan(""), 1.0, 2.0});
    WriteDoubles(good, {0.0, 1.0, 2.0});
    fs::create_directory(folder);
    struct Case {
        std::string initial, final, message;
    };
    const std::string sizeText = "Wrong file size for \"InitialStatesFile\" file in "
                                 "<INTEGRATION><Engine> in input file. Expected: 24 got ";
    // Whole messages are compared, so a change of wording in the integrator has to be repeated
    // here. The last case adds a slash and 1100 letters to the folder's path, hence the 1101 in
    // the expected length.
    const Case cases[] = {
        {longer, "",
         sizeText + "32 number of double values in file (should be time+all states): 4 (file \"" +
             longer + "\")"},
        {shorter, "",
         sizeText + "16 number of double values in file (should be time+all states): 2 (file \"" +
             shorter + "\")"},
        {missing, "",
         "Illegal error state! The initial-states file \"" + missing + "\" could not be opened."},
        {folder, "",
         "Illegal error state! The initial-states file \"" + folder + "\" is not a regular file."},
        // A NaN start time would keep the run from ever passing its end.
        {notATime, "",
         "The initial-states file \"" + notATime +
             "\" holds the start time nan; a start time must be a finite number."},
        {good + ",nan", "",
         "The start time 'nan' after the file name in INITIALSTATESFILE is not a finite number."},
        {"", dir.File("no/such/folder.bin"),
         "The file \"" + dir.File("no/such/folder.bin") +
             "\" for the final states could not be opened! The folder " + dir.File("no") +
             " does not exist (No such file or directory)."},
        {"", folder,
         "The file \"" + folder + "\" for the final states could not be opened! It is a folder."},
        {"", dir.Path() + "/" + std::string(1100, 'x'),
         "The path \"" + dir.Path() + "/" + std::string(1100, 'x') +
             "\" for the final states has " + std::to_string(dir.Path().size() + 1101) +
             " characters; at most 1023 are supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        FakeModel model(testmodels::Oscillator(1.0));
        auto options = MakeOptions("Euler1", 0.1, "0,0:1:10,10");
        options->initialStatesFile = c.initial;
        options->finalStatesFile = c.final;
        EXPECT_EQ(testmodels::ConstructionError(model, std::move(options)), c.message);
    }
}

TEST(StateFiles, InputDirectory) {
    testsupport::ScratchDir dir("inputdir");
    EnvVar env("TRIVO_INPUT_DIR", dir.Path());
    // Relative names are taken from the working directory first.
    const std::string name = "inputdir_initial.bin";
    // The file exists just in the scratch folder at first, so finding the start time 2 proves that
    // the environment variable was used.
    WriteDoubles(dir.File(name), {2.0, 1.0, 0.0});
    const auto startOf = [&name](const std::string& final) {
        FakeModel model(testmodels::Oscillator(1.0));
        Harness harness;
        auto options = MakeOptions("Euler1", 0.1, "0,0:1:10,10");
        options->initialStatesFile = name;
        options->finalStatesFile = final;
        // The integrator is a temporary that ends with this statement, before the model and
        // harness it points to. No step is taken, so the final file repeats the initial time and
        // states.
        return harness.Make(model, std::move(options))->GetTime();
    };
    EXPECT_EQ(startOf("inputdir_final.bin"), 2.0);
    // Written into the folder when the integrator goes, with the time and states reached.
    EXPECT_EQ(ReadDoubles(dir.File("inputdir_final.bin")), (std::vector<double>{2.0, 1.0, 0.0}));
    EXPECT_FALSE(fs::exists("inputdir_final.bin"));

    // The same name now exists in both places, and the start time 3 shows that the working
    // directory wins.
    WriteDoubles(name, {3.0, 1.0, 0.0});
    EXPECT_EQ(startOf(""), 3.0);
    // The scratch folder does not cover this file. Left behind, it would be found first on the
    // next run and spoil the check for 2.
    fs::remove(name);
}

// The final-state file is replaced only by a complete new one: not at set-up, not by a
// failed set-up, and a run stopped early leaves the states it reached.
TEST(StateFiles, FinalStateFileReplacedWhole) {
    testsupport::ScratchDir dir("whole");
    const std::string path = dir.File("keep.bin");
    // As long as a real file for the decay model, one time and one state, so the values and not
    // the size tell old from new.
    const std::vector<double> old{-1.0, 42.0};
    WriteDoubles(path, old);

    FakeModel model(testmodels::Decay());
    // The first output time 5 lies above the last one, 2, so set-up fails with the final-state
    // file already named.
    auto bad = MakeOptions("Euler1", 0.1, "0,5:1:2,10");
    bad->finalStatesFile = path;
    EXPECT_NE(testmodels::ConstructionError(model, std::move(bad)), "");
    EXPECT_EQ(ReadDoubles(path), old);

    FakeModel running(testmodels::Decay());
    {
        Harness harness;
        auto options = MakeOptions("Euler1", 0.25, "0,0:1:10,10");
        options->finalStatesFile = path;
        auto integrator = harness.Make(running, std::move(options));
        integrator->Step();
        integrator->Step();
        // Two steps have been taken, but the old contents stay until the integrator is destroyed
        // at the closing brace.
        EXPECT_EQ(ReadDoubles(path), old);
    }
    // Each Euler step multiplies the state by 1 - 0.25 = 0.75, so two steps give 0.5625 at time
    // 0.5. These numbers have exact binary forms, which allows comparison without a tolerance.
    EXPECT_EQ(ReadDoubles(path), (std::vector<double>{0.5, 0.75 * 0.75}));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// SIGINT, SIGTERM or SIGHUP during a run: the final-state file holds the time and states reached
// and the process ends with exit code -3 (status 253).
TEST(StateFiles, InterruptWritesFinalStatesAndExits) {
    struct Case {
        int signal;
        bool withFile;
    };
    testsupport::ScratchDir dir("interrupt");
    // SIGHUP: the terminal that runs the simulation was closed.
    for (const Case c : {Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGHUP, true}}) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::string path =
            dir.File(c.withFile ? std::to_string(c.signal) + ".bin" : "none.bin");
        // The child reports through this pipe once its run is under way. Without it the signal
        // could arrive before the integrator has installed its handler, and the default action
        // would kill the child.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A broken handler must not hang the suite: the alarm ends the child otherwise.
            alarm(60);
            close(ready[0]);
            // The child must never return into the test runner, or the remaining tests would run
            // twice. It leaves through _exit or the signal, and an exception also ends in _exit.
            try {
                FakeModel model(testmodels::Ramp());
                Harness harness;
                // An end of 1e12 with steps of 1e-3 keeps the run going until the signal comes.
                auto options = MakeOptions("Euler1", 1e-3, "0,1e12");
                options->finalStatesFile = c.withFile ? path : "";
                auto integrator = harness.Make(model, std::move(options));
                // A thousand steps bring the time to about 1, the lower limit the parent checks in
                // the saved file.
                for (int k = 0; k < 1000; ++k)
                    integrator->Step();
                const char byte = 'r';
                if (write(ready[1], &byte, 1) != 1)
                    _exit(2);
                for (;;)
                    integrator->Step();
            } catch (...) {
                _exit(1);
            }
        }
        // While the parent held a write end, read would wait forever for a child that died early.
        // With it closed, read returns 0 and the assertion fails.
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        ASSERT_EQ(kill(child, c.signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Tells a regular exit from death by a signal, including the child's own alarm.
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 253);
        // The system keeps the low 8 bits of the exit code, and -3 + 256 = 253.
        EXPECT_EQ(WEXITSTATUS(status), static_cast<unsigned char>(-3));
        if (c.withFile) {
            const std::vector<double> saved = ReadDoubles(path);
            ASSERT_EQ(saved.size(), 2u);
            // A thousand additions of 0.001 may end a rounding error below 1.
            EXPECT_GE(saved[0], 1.0 - 1e-9);
            // y' = 1 from 0: the state is the time, give or take the step being taken.
            EXPECT_NEAR(saved[1], saved[0], 1e-3 + 1e-9);
        } else {
            EXPECT_FALSE(fs::exists(path));
        }
    }
}

// Does nothing. Its address is the mark by which the test recognises the host's handler.
void HostHandler(int) {}

TEST(StateFiles, HostHandlersComeBack) {
    struct sigaction host {
    }, before[3], seen{};
    host.sa_handler = &HostHandler;
    sigemptyset(&host.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    // Installed before any integrator exists, because these are the handlers that must come back.
    // What the process had earlier goes into before.
    for (int i = 0; i < 3; ++i)
        sigaction(signals[i], &host, &before[i]);
    {
        FakeModel a(testmodels::Decay()), b(testmodels::Decay());
        Harness harness;
        auto first = harness.Make(a, MakeOptions("Euler1", 0.1, "10"));
        auto second = harness.Make(b, MakeOptions("Euler1", 0.1, "10"));
        // With a null new action, sigaction reports the current handler and changes nothing.
        sigaction(SIGINT, nullptr, &seen);
        EXPECT_EQ(seen.sa_handler, &StopSignalGuard::OnSignal);
        // Out of order: the handler stays while any integrator lives.
        first.reset();
        sigaction(SIGTERM, nullptr, &seen);
        EXPECT_EQ(seen.sa_handler, &StopSignalGuard::OnSignal);
    }
    for (int i = 0; i < 3; ++i) {
        sigaction(signals[i], nullptr, &seen);
        EXPECT_EQ(seen.sa_handler, &HostHandler);
        // Puts back what was there before the test, so that later tests do not inherit a handler
        // that ignores Ctrl-C.
        sigaction(signals[i], &before[i], nullptr);
    }
}

} // namespace
