// The engine start behind fmi2ExitInitializationMode: the packed example FMU, the edited
// model file, the initial-states file and the failures of a start.
#include "FmuTestSupport.h"
#include "ThreadCount.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fmutest::FmuDir;
using fmutest::Master;

// Taken before and after a start, to show that the engine's start leaves the process where it was.
std::string WorkingDirectory() {
    return fs::current_path().string();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A log line here is the FMI status as a number, the category and the message, parted by bars.
// This one is a warning (1); a line that starts with "3||" is an error without a category, and 0
// is OK.
const char* const kNotProxy =
    "1|info|not running in proxyfmu, could cause segfaults/crashes due to library conflicts!\n";

TEST(FmuStart, ExampleWritesOneModelResultsAndLogNamedByOneUuid) {
    FmuDir fmu("start_example");
    // Cleared first, so that the folder holds nothing but what the archive brings.
    fs::remove_all(fmu.Path());
    ASSERT_EQ(FmiUnpack(KORVO_EXAMPLE_FMU, fmu.Path().c_str()), 0);
    Master master(fmu.Path());
    const std::string cwd = WorkingDirectory();
    const fmi2Component c = master.Instantiate(fmu.ResourcesLocation());
    ASSERT_NE(c, nullptr) << master.Log();
    EXPECT_EQ(FmiInitialize(master.Get(), c, 0.0, 1, 10.0), fmi2OK) << master.Log();
    // The whole log is compared, so one more message of any kind during a good start fails the
    // test.
    EXPECT_EQ(master.Log(), kNotProxy);
    EXPECT_EQ(WorkingDirectory(), cwd);

    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::smatch match;
    const auto models = fmutest::FilesStartingWith(fmu.Path(), "file_to_korvo_");
    ASSERT_EQ(models.size(), 1u);
    // The UUID is searched for inside the model file's name, and the exact names built from it
    // below then fix the prefix and ending of all three files.
    ASSERT_TRUE(std::regex_search(models[0], match, uuid)) << models[0];
    const std::string id = match.str();
    EXPECT_EQ(models[0], "file_to_korvo_" + id + ".xml");
    // Comparing with a list of one name checks both that there is a single results file and that
    // it carries the model file's UUID.
    EXPECT_EQ(fmutest::FilesStartingWith(fmu.Path(), "modeloutput_"),
              std::vector<std::string>{"modeloutput_" + id + ".csv"});
    EXPECT_EQ(fmutest::FilesStartingWith(fmu.Path(), "modellog_"),
              std::vector<std::string>{"modellog_" + id + ".log"});
    // The start edits a copy: the model in the resources must stay as it was shipped, ready for
    // the next instance.
    EXPECT_EQ(testsupport::ReadFile(fmu.Resource("model.xml")),
              testsupport::ReadFile(testsupport::SourceDir() + "/examples/fmu/model.xml"));
    EXPECT_EQ(master->fmi2Terminate(c), fmi2OK);
    master->fmi2FreeInstance(c);

    // A failed start leaves the working directory as it was too. (A copy without its engine:
    // the loader keeps a loaded engine under its path.)
    FmuDir broken("start_example_broken");
    fs::remove_all(broken.Path());
    ASSERT_EQ(FmiUnpack(KORVO_EXAMPLE_FMU, broken.Path().c_str()), 0);
    fs::remove(broken.Path() + "/binaries/linux64/kvSimDll.so");
    Master other(broken.Path());
    const fmi2Component d = other.Instantiate(broken.ResourcesLocation());
    ASSERT_NE(d, nullptr);
    // Both streams are captured only around the start, so the checks below see what the engine or
    // the FMU printed during it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(FmiInitialize(other.Get(), d, 0.0, 1, 10.0), fmi2Error);
    // The reason goes to the master's logger only.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(WorkingDirectory(), cwd);
    EXPECT_TRUE(Contains(other.Log(), "3||cannot load korvo dll error code: " + broken.Path() +
                                          "/binaries/linux64/kvSimDll.so"))
        << other.Log();
    // Freed without fmi2Terminate, because this instance never got through its initialization.
    other->fmi2FreeInstance(d);
}

// Groups the tests that share the FMU, the master and the instance of the base fixture. Inside
// these tests the bare name means this class, so the helper that reads the edited file is called
// as fmutest::EditedModel.
class EditedModel : public fmutest::FmuTest {};

TEST_F(EditedModel, TimesStepSizeAndParametersAsText) {
    using fmutest::Parameter;
    using fmutest::Settings;
    // The output times appear twice in different letter case. The case with the undefined stop
    // time expects the first spelling to be kept with new times and the second to be gone.
    const std::string engine = "<Engine TOUTPUT=\"1\" tOutput=\"2\" STEPSIZE=\"0.02\" "
                               "INTEGRATORMETHOD=\"2\"/>";
    // Each case starts the engine and then looks for pieces of text in the edited model file:
    // those in present must occur, those in absent must not. With stopDefined false the stop is
    // passed as 0, and the file must show inf instead.
    struct Case {
        const char* what;
        std::string engine, mapping;
        double start;
        bool stopDefined;
        double stop;
        std::vector<std::string> present, absent;
    };
    // The variable d is declared twice on purpose: the parameter must set both, so the old value 9
    // may not be left anywhere.
    const std::string variables = "<Var Name=\"k\" Value=\"1\"/><Var Name=\"n\" Value=\"0\"/>"
                                  "<Var Name=\"b\" Value=\"0\"/><Var Name=\"d\" Value=\"0\"/>"
                                  "<Var Name=\"d\" Value=\"9\"/><Var Name=\"s\" Value=\"\"/>";
    // References count per type, so k, n, b and s can all start at 1, while d is real like k and
    // takes 2 to 4. The texts are normalised on the way: "-4, 7" loses its space, and "true,0"
    // becomes "1,0".
    const std::string parameters =
        Parameter(1, 1, "real", "k", "1e-7") + Parameter(1, 2, "integer", "n", "-4, 7") +
        Parameter(1, 2, "boolean", "b", "true,0") + Parameter(2, 3, "real", "d", "1,2.5,3") +
        Parameter(1, 1, "string", "s", "text");
    const std::string link = fmutest::Input(10, 1, "L", "u", "0") +
                             fmutest::Output(20, 1, "L", "y") + fmutest::Output(21, 1, "L", "z");
    // The ranges become start, start:step:stop, stop + 1. From 0 to 10, "0,0:1:1,1" turns into
    // "0,0:1:10,11"; from 0.5 to 2.25 with the model's step 0.05, the result is
    // "0.5,0.5:0.05:2.25,3.25". A range without a step stays so: from -3 to -1 it is "-3,-3:-1,0".
    // In a plain list only the last time changes, so "0,1,2.5,4" with the stop 5 ends in 6. A
    // step-size setting of -1 leaves the model's own step, or its absence, alone.
    const Case cases[] = {
        {"defined stop time, step size from the setting",
         "<Engine TOutput=\"0,0:1:1,1\" INTEGRATORMETHOD=\"2\"/>",
         fmutest::Mapping(Settings(false, "", 0.01) + Parameter(1, 1, "real", "k", "2") + link),
         0.0,
         true,
         10.0,
         {"TOutput=\"0,0:1:10,11\"", "StepSize=\"0.010000\"", "Value=\"2.000000\""},
         {}},
        {"undefined stop time, model's own step size, settings in another letter case, of "
         "which the later has no output times",
         engine,
         fmutest::Mapping(Settings(false, "", -1) + Parameter(1, 1, "real", "k", "2") + link),
         0.0,
         false,
         0.0,
         {"TOUTPUT=\"0,inf\"", "STEPSIZE=\"0.02\""},
         {"tOutput", "StepSize", "TOutput"}},
        {"shortest round-trip times, the model's output step from the start time",
         "<Engine TOUTPUT=\"0, 0 : 0.05 : 1, 1\" STEPSIZE=\"0.02\" INTEGRATORMETHOD=\"2\"/>",
         fmutest::Mapping(Settings(false, "", 0.02) + Parameter(1, 1, "real", "k", "2") + link),
         0.5,
         true,
         2.25,
         {"TOUTPUT=\"0.5,0.5:0.05:2.25,3.25\"", "STEPSIZE=\"0.020000\""},
         {}},
        {"a row after every step, negative times",
         "<Engine TOutput=\"0,0:5,5\" INTEGRATORMETHOD=\"2\"/>",
         fmutest::Mapping(Settings(false, "", 0.01) + Parameter(1, 1, "real", "k", "2") + link),
         -3.0,
         true,
         -1.0,
         {"TOutput=\"-3,-3:-1,0\""},
         {}},
        {"the model's list of output times",
         "<Engine TOutput=\"0,1,2.5,4\" INTEGRATORMETHOD=\"2\"/>",
         fmutest::Mapping(Settings(false, "", 0.01) + Parameter(1, 1, "real", "k", "2") + link),
         0.0,
         true,
         5.0,
         {"TOutput=\"0,1,2.5,6\""},
         {}},
        {"the engine's default output times",
         "<Engine INTEGRATORMETHOD=\"2\"/>",
         fmutest::Mapping(Settings(false, "", 0.01) + Parameter(1, 1, "real", "k", "2") + link),
         1.0,
         false,
         0.0,
         {"TOutput=\"1,1:1:inf,inf\""},
         {}},
        {"parameters of every type",
         engine,
         fmutest::Mapping(Settings() + parameters + link),
         0.0,
         true,
         1.0,
         {"Name=\"k\" Value=\"1e-07\"", "Name=\"n\" Value=\"-4,7\"", "Name=\"b\" Value=\"1,0\"",
          "Name=\"d\" Value=\"1.000000,2.500000,3.000000\"",
          "Name=\"d\" Value=\"1.000000,2.500000,3.000000\"", "Name=\"s\" Value=\"text\""},
         {"Value=\"9\""}},
        {"Sundials",
         "<Sundials t_end=\"20\" dt=\"0.5\"/>",
         fmutest::Mapping(Settings(false, "", 0.25) + Parameter(1, 1, "real", "k", "2") + link),
         0.0,
         true,
         5.0,
         {"t_start=\"0.000000\"", "t_end=\"5.000000\"", "dt=\"0.250000\""},
         {"dt=\"0.5\""}},
        {"Sundials without a stop time",
         "<Sundials t_end=\"20\"/>",
         fmutest::Mapping(Settings(false, "", -1) + Parameter(1, 1, "real", "k", "2") + link),
         0.0,
         false,
         0.0,
         {"t_start=\"0.000000\"", "t_end=\"inf\""},
         {"dt="}},
    };
    // The loop variable is k because c is already the fixture's FMI instance.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(Start(fmutest::LinkModel(k.engine, variables), k.mapping, k.start, k.stopDefined,
                        k.stop),
                  fmi2OK)
            << master->Log();
        // Read while the instance lives, since the edited file is removed together with it.
        const std::string text = fmutest::EditedModel(*fmu);
        for (const std::string& part : k.present)
            EXPECT_TRUE(Contains(text, part)) << part << " not in\n" << text;
        // The search minds letter case, so a missing "StepSize" beside a present "STEPSIZE" shows
        // that the existing attribute was changed and no second one was added.
        for (const std::string& part : k.absent)
            EXPECT_FALSE(Contains(text, part)) << part << " in\n" << text;
    }
}

// With six decimals 1e-7 would be written as 0.000000 and the parameter lost, so a small value
// needs another form of text.
TEST_F(EditedModel, RealParameterTextReadsBackExactly) {
    const std::string mapping =
        fmutest::Mapping(fmutest::Settings() + fmutest::Parameter(1, 1, "real", "k", "1e-7") +
                         fmutest::Input(10, 1, "L", "u", "3") + fmutest::Output(20, 1, "L", "y"));
    ASSERT_EQ(Start(fmutest::LinkModel(), mapping, 0.0, true, 1.0), fmi2OK) << master->Log();
    const std::string text = fmutest::EditedModel(*fmu);
    const std::string key = "Name=\"k\" Value=\"";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    // strtod starts right after the opening quote and stops at the closing one. The comparison is
    // exact on purpose, because a rounded value would already be a different parameter.
    EXPECT_EQ(std::strtod(text.c_str() + at + key.size(), nullptr), 1e-7);
}

// One state (the integrator): the file holds its time, then the state.
void WriteStates(const std::string& path, double time, double state) {
    // An output stream does not create folders; without this the file would silently not be
    // written.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    // The values are raw 8-byte doubles in the machine's own byte order, 16 bytes in all, with no
    // header.
    out.write(reinterpret_cast<const char*>(&time), sizeof time);
    out.write(reinterpret_cast<const char*>(&state), sizeof state);
}

double StoredTime(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // If the file cannot be opened, the read leaves the -1 in place, which matches none of the
    // times the tests expect.
    double time = -1;
    in.read(reinterpret_cast<char*>(&time), sizeof time);
    return time;
}

TEST_F(EditedModel, InitialStatesFileIsCopiedWhenItsTimeDiffers) {
    // The setting names a folder init, yet the file is put in auto_copied below: only the file's
    // own name counts, and the start looks for it in that folder of the resources.
    const std::string mapping = fmutest::Mapping(
        fmutest::Settings(false, "init/state.bin") + fmutest::Parameter(1, 1, "real", "k", "2") +
        fmutest::Input(10, 1, "L", "u", "0") + fmutest::Output(21, 1, "L", "z"));
    const std::string model = fmutest::LinkModel();
    // Stored time 3, start time 0: the copy starts the engine at 0 from the file's state.
    Prepare(model, mapping);
    const std::string source = fmu->Resource("auto_copied/state.bin");
    const std::string copy = source + ".mangle";
    // The stored time 3 differs from the start time 0, which is what makes a copy necessary.
    WriteStates(source, 3.0, 5.0);
    ASSERT_EQ(Initialize(0.0, true, 10.0), fmi2OK) << master->Log();
    EXPECT_TRUE(Contains(fmutest::EditedModel(*fmu), "InitialStatesFile=\"" + copy + "\""));
    // The copy gets the new start time, while the original keeps its 3 and can serve another
    // start.
    EXPECT_EQ(StoredTime(copy), 0.0);
    EXPECT_EQ(StoredTime(source), 3.0);
    // Time and state take 8 bytes each, so the size shows that the state was copied along with the
    // time.
    EXPECT_EQ(fs::file_size(copy), 16u);
    // Started at 0: the first step from 0 runs and reads the integrator's state from the file.
    EXPECT_EQ((*master)->fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK) << master->Log();
    const fmi2ValueReference z[1] = {21};
    double value = 0;
    EXPECT_EQ((*master)->fmi2GetReal(c, z, 1, &value), fmi2OK);
    // The input is 0, so the integrator adds nothing over the step and z is still the 5 from the
    // file. An engine that ignored the file would not give this value.
    EXPECT_NEAR(value, 5.0, 1e-12);
}

TEST_F(EditedModel, InitialStatesFileIsUsedAsItIsWhenItsTimeIsTheStart) {
    // The model uses Sundials here, whose attribute is spelled initial_states_file, unlike the
    // InitialStatesFile of the Engine element above.
    Prepare(fmutest::LinkModel("<Sundials t_end=\"20\"/>"),
            fmutest::Mapping(fmutest::Settings(false, "state.bin") +
                             fmutest::Parameter(1, 1, "real", "k", "2") +
                             fmutest::Input(10, 1, "L", "u", "0")));
    // The time 0.25 has an exact binary form, so the stored time and the start time are equal to
    // the last bit and no copy is due.
    WriteStates(fmu->Resource("auto_copied/state.bin"), 0.25, 5.0);
    ASSERT_EQ(Initialize(0.25, true, 10.0), fmi2OK) << master->Log();
    const std::string text = fmutest::EditedModel(*fmu);
    EXPECT_TRUE(
        Contains(text, "initial_states_file=\"" + fmu->Resource("auto_copied/state.bin") + "\""))
        << text;
    EXPECT_TRUE(Contains(text, "t_start=\"0.250000\""));
    // The absent copy shows that the original was used directly, not merely a copy with the same
    // content.
    EXPECT_FALSE(fs::exists(fmu->Resource("auto_copied/state.bin.mangle")));
}

TEST_F(EditedModel, MissingOrShortInitialStatesFileIsNamed) {
    const std::string mapping = fmutest::Mapping(fmutest::Settings(false, "state.bin") +
                                                 fmutest::Parameter(1, 1, "real", "k", "2"));
    // No states file has been written at this point, so the start fails on opening it.
    EXPECT_EQ(Start(fmutest::LinkModel(), mapping, 0.0, true, 1.0), fmi2Error);
    EXPECT_TRUE(Contains(master->Log(), "3||The initial-states file " + fmu->Path() +
                                            "/resources/auto_copied/state.bin cannot be opened"))
        << master->Log();

    Prepare(fmutest::LinkModel(), mapping);
    fs::create_directories(fmu->Resource("auto_copied"));
    // Four bytes can be opened but do not hold the 8-byte time, which leads to the second message
    // rather than the first.
    testsupport::WriteFile(fmu->Resource("auto_copied/state.bin"), "1234");
    EXPECT_EQ(Initialize(0.0, true, 1.0), fmi2Error);
    EXPECT_TRUE(Contains(master->Log(), "3||The initial-states file " + fmu->Path() +
                                            "/resources/auto_copied/state.bin is shorter than "
                                            "the 8 bytes of its start time"))
        << master->Log();
}

// A step-size setting the engine could not advance with is refused at
// fmi2ExitInitializationMode, naming the setting, before anything starts: the master may set
// another and try again. A negative one keeps the model's own step size.
TEST_F(EditedModel, StepSizeSettingThatCannotAdvanceIsRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double stepSize;
        bool stopDefined;
        const char* text; // empty: the start goes on
    };
    // The setting is the real parameter at reference 0, and this is the part that all the refusals
    // share; each case adds only its own ending.
    const std::string name = "fmi2ExitInitializationMode: the step size \"fmu_step\" (value "
                             "reference 0) ";
    // A step must change the time when added to it. With a stop time this is tested at the stop:
    // 10 + 1e-300 rounds to 10 and is refused, whereas 1e-9 is far above the spacing of doubles
    // near 10, about 1.8e-15, and passes. Without a stop time the message names the time 1.
    const Case cases[] = {
        {inf, true, "must be a finite number (negative for the model's own step size), got inf"},
        {-inf, true, "must be a finite number (negative for the model's own step size), got -inf"},
        {std::nan(""), true,
         "must be a finite number (negative for the model's own step size), got nan"},
        {0.0, true, "must be above 0 (or negative for the model's own step size), got 0"},
        {1e-300, true, "1e-300 does not advance the time at 10"},
        {1e-300, false, "1e-300 does not advance the time at 1"},
        {1e-9, true, ""},
        {-1.0, true, ""},
    };
    Prepare(fmutest::LinkModel(), fmutest::LinkMapping());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stepSize);
        // Each case needs a new instance, because the one before has already left initialization
        // mode, either directly or by the second try. Freeing it also removes its edited model
        // file, on which a check below depends.
        if (c != nullptr)
            (*master)->fmi2FreeInstance(c);
        c = master->Instantiate(fmu->Location());
        ASSERT_NE(c, nullptr);
        const fmi2ValueReference zero[1] = {0};
        // Set before initialization begins, so the value replaces the start value that the mapping
        // gives.
        ASSERT_EQ((*master)->fmi2SetReal(c, zero, 1, &k.stepSize), fmi2OK);
        // Drops what instantiation logged, so that the refusal can be compared with the whole log.
        master->ClearLog();
        const fmi2Status status = FmiInitialize(master->Get(), c, 0.0, k.stopDefined, 10.0);
        // An empty text marks a step size that must be accepted; the remaining checks are for
        // refusals only.
        if (*k.text == '\0') {
            EXPECT_EQ(status, fmi2OK) << master->Log();
            continue;
        }
        EXPECT_EQ(status, fmi2Error);
        EXPECT_EQ(master->Log(), "3||" + name + k.text + "\n");
        // No edited model file may exist yet, which shows that the refusal comes before the start
        // writes anything.
        EXPECT_TRUE(fmutest::FilesStartingWith(fmu->Path(), "file_to_korvo_").empty());
        const double good = 0.01;
        // The refused instance is still in initialization mode, so a new value and another
        // fmi2ExitInitializationMode are enough, without entering the mode again.
        ASSERT_EQ((*master)->fmi2SetReal(c, zero, 1, &good), fmi2OK);
        EXPECT_EQ((*master)->fmi2ExitInitializationMode(c), fmi2OK) << master->Log();
    }
}

TEST(FmuStart, FailuresGiveErrorWithTheirReason) {
    using fmutest::Input;
    using fmutest::Output;
    using fmutest::Parameter;
    using fmutest::Settings;
    // The engine's library is left out of the FMU folder when withEngine is false. The text is
    // searched for in the log, so it may be just a part of the message.
    struct Case {
        const char* what;
        bool withEngine;
        std::string model, mapping, text;
    };
    const std::string link = fmutest::LinkModel();
    const Case cases[] = {
        {"no engine library", false, link, fmutest::LinkMapping(),
         "3||cannot load korvo dll error code: "},
        {"a model that does not build", true,
         "<Contents><INTEGRATION><Engine TOutput=\"0,0:1:1,1\"/></INTEGRATION><OBJECTS>"
         "<Lib LibName=\"base\" SimObject=\"Math/NoSuchBlock\" Name=\"X\"/></OBJECTS>"
         "<INTERCONNECTIONS/><INITIALIZATION/></Contents>",
         fmutest::Mapping(Settings()), "was not found."},
        {"a string parameter aimed at a library name", true,
         "<Contents><INTEGRATION><Engine TOutput=\"0,0:1:1,1\"/></INTEGRATION><VARIABLES>"
         "<Var Name=\"lib\" Value=\"base\"/><Var Name=\"which\" Value=\"$lib\"/></VARIABLES>"
         "<OBJECTS><Lib LibName=\"$which\" SimObject=\"Math/Integrator\" Name=\"I\"/>"
         "</OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>",
         fmutest::Mapping(Settings() + Parameter(1, 1, "string", "lib", "evil")),
         "3||The string parameter lib sets a variable that an object's LibName uses\n"},
        {"no boolean setting", true, link,
         fmutest::Mapping(Parameter(0, 1, "string", "s", "") + Parameter(0, 1, "real", "h", "-1")),
         "has no boolean parameter at value reference 0 (the visual flag)"},
        {"no real setting", true, link,
         fmutest::Mapping(Parameter(0, 1, "boolean", "v", "0") +
                          Parameter(0, 1, "string", "s", "")),
         "has no real parameter at value reference 0 (the step size)"},
        {"an unknown link object", true, link,
         fmutest::Mapping(Settings() + Input(10, 1, "Nope", "u", "0")),
         "iomapping.xml\", line 6: the mapped input \"Nope\" port \"u\" is no input port of an "
         "external link of the model\n"},
        {"an unknown output port", true, link,
         fmutest::Mapping(Settings() + Output(20, 1, "L", "w")),
         "iomapping.xml\", line 6: the mapped output \"L\" port \"w\" is no output port of an "
         "external link of the model\n"},
        {"a wrong input width", true, link,
         fmutest::Mapping(Settings() + Input(10, 2, "L", "u", "0")),
         "iomapping.xml\", line 6: the mapped input \"L\" port \"u\" has the width 2, the "
         "model's port 1\n"},
        {"a wrong output width", true, link, fmutest::Mapping(Settings() + Output(20, 3, "L", "y")),
         "iomapping.xml\", line 6: the mapped output \"L\" port \"y\" has the width 3, the "
         "model's port 1\n"},
    };
    // Taken once before the first start, so a folder changed by one case is also noticed in those
    // after it.
    const std::string cwd = WorkingDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FmuDir fmu("start_failures", c.withEngine);
        fmu.WriteModel(c.model);
        fmu.WriteMapping(c.mapping);
        Master master(fmu.Path());
        // Counted after the master is set up but before the instance exists, so that the
        // instance's worker is not part of the baseline.
        const int threads = SettledThreadCount();
        const fmi2Component instance = master.Instantiate(fmu.Location());
        ASSERT_NE(instance, nullptr) << master.Log();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(FmiInitialize(master.Get(), instance, 0.0, 1, 1.0), fmi2Error);
        // The reasons go to the master's logger only.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The log may hold the ordinary warning as well, so the reason is looked for within it.
        EXPECT_TRUE(Contains(master.Log(), c.text)) << master.Log();
        EXPECT_EQ(WorkingDirectory(), cwd);
        // A failed start runs no engine: only the worker remains until the instance goes.
        master->fmi2FreeInstance(instance);
        // The count must come back to the baseline, so neither the worker nor a thread of the
        // engine may outlive the instance.
        EXPECT_EQ(ThreadCountReaching(threads), threads);
    }
}

// An FMU unpacked where its user cannot write runs all the same: the edited model file, the
// copy of the initial-states file, the results and the log go to a new folder under TMPDIR,
// which one Info line names. Root may write anywhere, so the instance runs in a child
// process as an ordinary user, and the parent reads what it left.
TEST(FmuStart, ReadOnlyFolderRunsFromAFolderUnderTmpdir) {
    FmuDir fmu("start_read_only", true);
    fmu.WriteModel(fmutest::LinkModel("<Engine TOutput=\"0,0:0.1:10,11\" StepSize=\"0.01\" "
                                      "INTEGRATORMETHOD=\"2\" FILEOUTPUT=\"object.I:port.Out\"/>"));
    fmu.WriteMapping(fmutest::Mapping(
        fmutest::Settings(false, "state.bin") + fmutest::Parameter(1, 1, "real", "k", "2") +
        fmutest::Input(10, 1, "L", "u", "2") + fmutest::Output(21, 1, "L", "z")));
    // The folder and the states file must be made now, because the permissions set below forbid it
    // later.
    fs::create_directories(fmu.Resource("auto_copied"));
    {
        // Stored at 3 with the state 5: the copy gets the start time 0.
        std::ofstream out(fmu.Resource("auto_copied/state.bin"), std::ios::binary);
        // The same layout as in WriteStates: first the time, then the integrator's state.
        const double stored[2] = {3.0, 5.0};
        out.write(reinterpret_cast<const char*>(stored), sizeof stored);
    }
    testsupport::ScratchDir temporary("start_read_only_tmp");
    // Open to everyone, because the child may run as another user and still has to create its
    // folder in here.
    ASSERT_EQ(::chmod(temporary.Path().c_str(), 0777), 0);
    // Mode 0555 allows reading and entering but no writing. The empty name stands for the FMU
    // folder itself.
    for (const char* folder : {"", "/resources", "/resources/auto_copied"})
        ASSERT_EQ(::chmod((fmu.Path() + folder).c_str(), 0555), 0);
    // The pipe must exist before the fork so that both processes hold its ends; it carries the
    // child's report to the parent.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path. An ordinary return would go on with the test
    // program a second time and run the destructors of the folders that the parent still needs.
    if (child == 0) {
        ::close(pipe[0]);
        const uid_t nobody = 65534;
        // The group has to be changed first, since after setuid the process no longer has the
        // right to do so. Status 77 tells the parent to skip the test rather than fail it.
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(77);
        ::setenv("TMPDIR", temporary.Path().c_str(), 1);
        std::string report;
        {
            // The inner block ends the master's life before _exit, which runs no destructors.
            Master master(fmu.Path());
            const fmi2Component c = master.Instantiate(fmu.Location());
            const fmi2ValueReference z[1] = {21};
            double value = 0.0;
            // The calls are chained so that the first failure stops the rest; the report then says
            // "ran 0" and z keeps its 0.
            const bool ran = c != nullptr &&
                             FmiInitialize(master.Get(), c, 0.0, 1, 1.0) == fmi2OK &&
                             master->fmi2DoStep(c, 0.0, 0.5, fmi2True) == fmi2OK &&
                             master->fmi2GetReal(c, z, 1, &value) == fmi2OK;
            report =
                master.Log() + "ran " + std::to_string(ran) + " z " + std::to_string(value) + "\n";
            // Listed while the instance lives.
            for (const auto& entry : fs::recursive_directory_iterator(temporary.Path()))
                report += "file " + entry.path().filename().string() + "\n";
            master->fmi2FreeInstance(c);
        }
        // A write that fails or is cut short gives status 1, so the parent does not judge an
        // incomplete report.
        const bool written =
            ::write(pipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    // The loop ends when no process holds the write end any more, which is why the parent closed
    // its own copy above. Reading comes before waitpid, because a child blocked on a full pipe
    // would never exit.
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Write permission is given back before the child's result is judged, so that the folders can
    // be removed even when an assertion below ends the test.
    for (const char* folder : {"", "/resources", "/resources/auto_copied"})
        ::chmod((fmu.Path() + folder).c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot run as an ordinary user";
    ASSERT_EQ(WEXITSTATUS(status), 0) << report;

    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(temporary.Path()))
        folders.push_back(entry.path().string());
    // A single entry shows that one instance puts all its files into one new folder.
    ASSERT_EQ(folders.size(), 1u) << report;
    const std::string folder = folders[0];
    EXPECT_TRUE(std::regex_match(fs::path(folder).filename().string(),
                                 std::regex("korvo-fmu-[A-Za-z0-9]{6}")))
        << folder;
    // The ordinary warning of the start, one Info line; z = 5 + 2 * 0.5.
    EXPECT_EQ(report.rfind(std::string(kNotProxy) + "0|info|The FMU folder " + fmu.Path() +
                               " cannot be written (Permission denied): the edited model files, "
                               "the results and the logs of this instance go to " +
                               folder + "\nran 1 z 6.000000\n",
                           0),
              0u)
        << report;
    // The first three are prefixes, as a UUID follows in the real name, and the copy of the states
    // file has its full name.
    for (const char* name : {"file_to_korvo_", "modeloutput_", "modellog_", "state.bin.mangle"})
        EXPECT_TRUE(Contains(report, std::string("file ") + name)) << name << " in\n" << report;
    // The edited model file went with the instance; results, log and the copy stay.
    EXPECT_TRUE(fmutest::FilesStartingWith(folder, "file_to_korvo_").empty());
    EXPECT_EQ(fmutest::FilesStartingWith(folder, "modeloutput_").size(), 1u);
    EXPECT_EQ(fmutest::FilesStartingWith(folder, "modellog_").size(), 1u);
    // Nothing may have been written to the FMU folder itself, where the results of an ordinary
    // start would be.
    EXPECT_EQ(fmutest::FilesStartingWith(fmu.Path(), "modeloutput_").size(), 0u);
}

} // namespace
