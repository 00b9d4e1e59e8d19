// The files a run writes, through korvo-run as a user starts it: the final states go to the
// file the name resolves to and to no other file (a "<name>.tmp" of the user's, the model, the
// results or the log among them), links stay links and permissions stay; what cannot be
// written is refused at set-up with everything left as it was; pipes without a reader and
// folders that are missing or read-only are told at once, naming them.
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class RunFiles : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::remove_all("run_files");
        fs::create_directory("run_files");
        fs::current_path("run_files");
    }
    void TearDown() override { fs::current_path(previous); }
    // A fresh folder for one case, made the working folder, with the model libraries linked.
    void EnterCase(const std::string& name) {
        fs::current_path(previous / "run_files");
        fs::create_directory(name);
        fs::current_path(name);
        fs::create_directory_symlink(fs::path(testsupport::BinDir()) / "SimObjectLibraries",
                                     "SimObjectLibraries");
    }
    fs::path previous;
};

// dI/dt = 1 from 0: the state is the time, up to 2 s (the engine ends in the step that passes
// it, SUNDIALS on it), or up to 1e9 s for a run that a signal stops.
std::string Ramp(bool sundials, const std::string& finalStates, bool endless = false) {
    const std::string end = endless ? "1e9" : "2";
    const std::string integration =
        sundials ? "<Sundials t_end=\"" + end + "\" dt=\"0.5\" file_output=\"object.I:states\" " +
                       "final_states_file=\"" + finalStates + "\"/>"
                 : "<Engine TOUTPUT=\"0,0:0.5:" + end + "," + end +
                       "\" STEPSIZE=\"0.1\" FILEOUTPUT=\"object.I:states\" FINALSTATESFILE=\"" +
                       finalStates + "\"/>";
    return "<Contents><INTEGRATION>" + integration +
           "</INTEGRATION><OBJECTS><Lib LibName=\"base\" SimObject=\"Math/Integrator\" "
           "Name=\"I\"/></OBJECTS><INTERCONNECTIONS><Connection I.In=\"1\"/></INTERCONNECTIONS>"
           "<INITIALIZATION/></Contents>";
}

// The folder's entries (links not followed) with their contents ("-> target" for a link).
std::map<std::string, std::string> Folder(const fs::path& folder = ".") {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "SimObjectLibraries")
            continue;
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            entries[name] = testsupport::ReadFile(entry.path().string());
        else
            entries[name] = "(not a file)";
    }
    return entries;
}

mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The time and the one state of a final-state file; fails the test unless it is one.
std::vector<double> States(const std::string& path) {
    const std::string bytes = testsupport::ReadFile(path);
    EXPECT_EQ(bytes.size(), 2 * sizeof(double)) << path;
    std::vector<double> values(2, -1.0);
    if (bytes.size() == 2 * sizeof(double))
        std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

void ExpectRampStates(const std::string& path, double atLeast) {
    const std::vector<double> values = States(path);
    EXPECT_GE(values[0], atLeast) << path;
    EXPECT_NEAR(values[1], values[0], 1e-6) << path;
}

const char kOldStates[] = "old states, not a state file";

// Each case prepares its folder; the run must leave every file the run did not name as it
// was, write the states where the name resolves, and create nothing else.
struct Case {
    const char* what;
    const char* model;     // the model file's name
    const char* arguments; // korvo-run's, after the model
    const char* finalName; // the model's final-state file
    const char* written;   // the file that must hold the states
    void (*prepare)();
    std::vector<const char*> runFiles; // files the run writes besides the states
};

void Nothing() {}

const Case kWritten[] = {
    {"a model m.tmp with final states m",
     "m.tmp",
     "-o res.txt -l run.log",
     "m",
     "m",
     Nothing,
     {"res.txt", "run.log"}},
    {"results res.tmp with final states res",
     "model.xml",
     "-o res.tmp -l run.log",
     "res",
     "res",
     Nothing,
     {"res.tmp", "run.log"}},
    {"a log log.tmp with final states log",
     "model.xml",
     "-o res.txt -l log.tmp",
     "log",
     "log",
     Nothing,
     {"res.txt", "log.tmp"}},
    {"a user's notes.tmp beside final states notes",
     "model.xml",
     "-o res.txt -l run.log",
     "notes",
     "notes",
     [] { testsupport::WriteFile("notes.tmp", "my notes\n"); },
     {"res.txt", "run.log"}},
    {"a link to an existing file",
     "model.xml",
     "-o res.txt -l run.log",
     "link.bin",
     "target.bin",
     [] {
         testsupport::WriteFile("target.bin", kOldStates);
         fs::create_symlink("target.bin", "link.bin");
     },
     {"res.txt", "run.log"}},
    {"a link to a file not yet there",
     "model.xml",
     "-o res.txt -l run.log",
     "link.bin",
     "sub/new.bin",
     [] {
         fs::create_directory("sub");
         fs::create_symlink("sub/new.bin", "link.bin");
     },
     {"res.txt", "run.log"}},
    {"a file of mode 0640",
     "model.xml",
     "-o res.txt -l run.log",
     "keep.bin",
     "keep.bin",
     [] {
         testsupport::WriteFile("keep.bin", kOldStates);
         fs::permissions("keep.bin", fs::perms(0640));
     },
     {"res.txt", "run.log"}},
    {"a file with a second hard link",
     "model.xml",
     "-o res.txt -l run.log",
     "a.bin",
     "b.bin",
     [] {
         testsupport::WriteFile("a.bin", kOldStates);
         fs::create_hard_link("a.bin", "b.bin");
     },
     {"res.txt", "run.log"}},
};

TEST_F(RunFiles, FinalStatesGoWhereTheNameResolvesAndNowhereElse) {
    int index = 0;
    for (const bool sundials : {false, true})
        for (const Case& c : kWritten) {
            SCOPED_TRACE(std::string(sundials ? "SUNDIALS: " : "Engine: ") + c.what);
            EnterCase("written" + std::to_string(index++));
            c.prepare();
            testsupport::WriteFile(c.model, Ramp(sundials, c.finalName));
            const auto before = Folder();
            const auto beforeSub = fs::exists("sub") ? Folder("sub") : decltype(before){};
            const testsupport::ProgramRun run = testsupport::KorvoRun(
                std::string("--headless --print-level 0 ") + c.model + " " + c.arguments, 60);
            EXPECT_EQ(run.status, 0) << run.output;
            ExpectRampStates(c.written, 2.0);

            // Every file of the folder as it was, but those the run writes.
            auto after = Folder();
            std::set<std::string> changed(c.runFiles.begin(), c.runFiles.end());
            changed.insert(c.written);
            if (std::string(c.written) == "b.bin")
                changed.insert("a.bin");
            for (const auto& [name, content] : before)
                if (changed.count(name) == 0) {
                    EXPECT_EQ(after.count(name), 1u) << name << " is gone";
                    EXPECT_EQ(after[name], content) << name << " was changed";
                }
            for (const auto& [name, content] : after)
                EXPECT_TRUE(before.count(name) == 1 || changed.count(name) == 1)
                    << name << " was created";
            if (fs::exists("sub")) {
                for (const auto& [name, content] : Folder("sub"))
                    EXPECT_TRUE(beforeSub.count(name) == 1 || "sub/" + name == c.written)
                        << "sub/" << name << " was created";
            }
            EXPECT_NE(testsupport::ReadFile(c.runFiles[0]).find("Time;I;"), std::string::npos);
            if (std::string(c.finalName) == "link.bin") {
                EXPECT_TRUE(fs::is_symlink("link.bin"));
                EXPECT_EQ(fs::read_symlink("link.bin").string(), before.at("link.bin").substr(3));
            }
            if (std::string(c.written) == "keep.bin") {
                EXPECT_EQ(Mode("keep.bin"), 0640u);
            }
            if (std::string(c.written) == "b.bin") {
                EXPECT_TRUE(fs::equivalent("a.bin", "b.bin"));
                EXPECT_EQ(fs::hard_link_count("a.bin"), 2u);
            }
        }
}

// A final-state file that could not be written is refused before the run starts, naming it,
// with every file left as it was; a pipe that no program reads is refused, not waited on.
TEST_F(RunFiles, FinalStatesThatCannotBeWrittenAreRefusedAtSetUp) {
    // A folder that this process may not write: root may write any folder of a disk, but
    // not one of sysfs.
    const bool root = ::geteuid() == 0;
    struct Refused {
        const char* what;
        std::string finalName;
        void (*prepare)();
        std::string says; // after "for the final states could not be opened! "
    };
    const std::string here = fs::current_path().string();
    const std::vector<Refused> cases = {
        {"a read-only file", "ro.bin",
         [] {
             testsupport::WriteFile("ro.bin", kOldStates);
             fs::permissions("ro.bin", fs::perms(0444));
         },
         "It is read-only."},
        {"a link to a read-only file", "link.bin",
         [] {
             testsupport::WriteFile("ro.bin", kOldStates);
             fs::permissions("ro.bin", fs::perms(0444));
             fs::create_symlink("ro.bin", "link.bin");
         },
         "It is read-only."},
        {"a named pipe", "pipe.bin", [] { ASSERT_EQ(::mkfifo("pipe.bin", 0644), 0); },
         "It is neither a regular file nor a device."},
        {"a missing folder", "nodir/final.bin", Nothing, "The folder "},
        {"a read-only folder", root ? "/sys/final.bin" : "ro/final.bin",
         [] {
             fs::create_directory("ro");
             fs::permissions("ro", fs::perms(0555));
         },
         root ? "The folder /sys cannot be written (" : "The folder "},
    };
    int index = 0;
    for (const bool sundials : {false, true})
        for (const Refused& c : cases) {
            SCOPED_TRACE(std::string(sundials ? "SUNDIALS: " : "Engine: ") + c.what);
            EnterCase("refused" + std::to_string(index++));
            c.prepare();
            testsupport::WriteFile("model.xml", Ramp(sundials, c.finalName));
            testsupport::WriteFile("res.txt", "earlier rows\n");
            const auto before = Folder();
            const auto start = std::chrono::steady_clock::now();
            const testsupport::ProgramRun run = testsupport::KorvoRun(
                "--headless --print-level 0 model.xml -o res.txt -l run.log", 30);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            EXPECT_EQ(run.status, 1) << run.output;
            const std::string shown = c.finalName[0] == '/'
                                          ? c.finalName
                                          : fs::current_path().string() + "/" + c.finalName;
            EXPECT_NE(run.output.find("The file \"" + shown +
                                      "\" for the final states could not be opened! " + c.says),
                      std::string::npos)
                << run.output;
            auto after = Folder();
            after.erase("run.log");
            EXPECT_EQ(after, before);
            if (fs::exists("ro.bin")) {
                EXPECT_EQ(Mode("ro.bin"), 0444u);
            }
        }
    fs::current_path(previous / "run_files");
    for (int i = 0; i < index; ++i)
        if (fs::exists("refused" + std::to_string(i) + "/ro"))
            fs::permissions("refused" + std::to_string(i) + "/ro", fs::perms(0755));
}

// A stop signal writes the final states through the same rules: a user's notes.tmp beside
// them stays, and a link stays a link with its target written.
TEST_F(RunFiles, StopSignalsWriteFinalStatesWhereTheNameResolves) {
    int index = 0;
    for (const bool sundials : {false, true})
        for (const char* finalName : {"notes", "link.bin"}) {
            SCOPED_TRACE(std::string(sundials ? "SUNDIALS: " : "Engine: ") + finalName);
            EnterCase("signal" + std::to_string(index++));
            testsupport::WriteFile("notes.tmp", "my notes\n");
            testsupport::WriteFile("target.bin", kOldStates);
            fs::create_symlink("target.bin", "link.bin");
            testsupport::WriteFile("m.tmp", Ramp(sundials, finalName, true));
            testsupport::ChildProcess run(testsupport::BinDir() +
                                              "/korvo-run --headless m.tmp --real-time 2 -o "
                                              "res.txt -l run.log",
                                          "run.out");
            ASSERT_TRUE(run.WaitForOutput("x real time", 30)) << run.Output();
            run.Signal(SIGTERM);
            EXPECT_EQ(run.Wait(30), 253);
            const std::string written = std::string(finalName) == "notes" ? "notes" : "target.bin";
            ExpectRampStates(written, 0.1);
            EXPECT_EQ(testsupport::ReadFile("notes.tmp"), "my notes\n");
            EXPECT_EQ(testsupport::ReadFile("m.tmp"), Ramp(sundials, finalName, true));
            EXPECT_TRUE(fs::is_symlink("link.bin"));
            if (written == "notes") {
                EXPECT_EQ(testsupport::ReadFile("target.bin"), kOldStates);
            }
            std::set<std::string> names;
            for (const auto& [name, content] : Folder())
                names.insert(name);
            std::set<std::string> expected = {"notes.tmp", "target.bin", "link.bin", "m.tmp",
                                              "res.txt",   "run.log",    "run.out"};
            expected.insert(written);
            EXPECT_EQ(names, expected);
        }
}

// Run files that would block or cannot be created: a named pipe that no program reads as the
// results or the log returns at once with a message naming it; a missing results folder and a
// read-only log folder keep the engine's text and add the folder and the reason.
TEST_F(RunFiles, RunFilesThatCannotBeOpenedAreToldAtOnce) {
    EnterCase("open");
    testsupport::WriteFile("model.xml", Ramp(false, ""));
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    const bool root = ::geteuid() == 0;
    if (!root) {
        fs::create_directory("ro");
        fs::permissions("ro", fs::perms(0555));
    }
    const std::string here = fs::current_path().string();
    const std::string roLog = root ? "/sys/run.log" : here + "/ro/run.log";
    struct Opened {
        std::string arguments;
        std::string says;
    };
    const Opened cases[] = {
        {"-o pipe -l run.log",
         "The results file could not be created. Check that the directory " + here +
             "/pipe exists! Verify that the file is not open in another program such as "
             "Excel. It is a named pipe that no program reads."},
        {"-o res.txt -l pipe", "The logfile could not be created. Check that the directory " +
                                   here +
                                   "/pipe exists! It is a named pipe that no program reads."},
        {"-o nodir/sub/res.txt -l run.log",
         "The results file could not be created. Check that the directory " + here +
             "/nodir/sub/res.txt exists! Verify that the file is not open in another program "
             "such as Excel. The folder " +
             here + "/nodir does not exist (No such file or directory)."},
        {"-o res.txt -l " + roLog, "The logfile could not be created. Check that the directory " +
                                       roLog + " exists! The folder " +
                                       roLog.substr(0, roLog.size() - 8) +
                                       " cannot be written (Permission denied)."},
    };
    for (const Opened& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto start = std::chrono::steady_clock::now();
        const testsupport::ProgramRun run =
            testsupport::KorvoRun("--headless --print-level 0 model.xml " + c.arguments, 30);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("the model could not be built: " + c.says + "\n"),
                  std::string::npos)
            << run.output;
    }
    EXPECT_FALSE(fs::exists("nodir"));
    if (!root)
        fs::permissions("ro", fs::perms(0755));
}

} // namespace
