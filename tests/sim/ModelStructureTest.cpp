#include "ModelStructure.h"

#include "CExceptions.h"
#include "IKvIntegrator.h"
#include "ModelTest.h"
#include "SimObject.h"

#include <cmath>
#include <gtest/gtest.h>
#include <type_traits>
#include <utility>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const std::string kTestLib = std::string(KORVO_SIM_PLUGIN_DIR) + "/simtest";

std::string Lib(const std::string& key, const std::string& name, const std::string& extra = "") {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

std::string TestLib(const std::string& key, const std::string& name,
                    const std::string& extra = "") {
    return "<Lib LibName=\"" + kTestLib + "\" SimObject=\"" + key + "\" Name=\"" + name + "\" " +
           extra + "/>";
}

// The message of the error that building the model raises.
std::string BuildError(ModelTest& test, const std::string& xml) {
    try {
        test.Build(xml);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(WholeModel, SineIntoGainGivesScaledSine) {
    ModelTest test("sine_gain");
    const std::string xml =
        ModelXml("TOUTPUT=\"0,0:0.05:1,1\" STEPSIZE=\"0.01\" "
                 "FILEOUTPUT=\"union(object.S:port.Out,object.G:port.Out)\"",
                 Lib("Src/Sine", "S", "FHz=\"2\" PhaseDeg=\"30\" Amplitude=\"1.5\"") +
                     Lib("Math/Gain", "G", "Gain=\"-3\""),
                 "<Connection G.In=\"S.Out\"/>");
    EXPECT_EQ(test.Run(xml), StepResult::kEnded);
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 21u);
    const auto sine = table.Column("S", "Out_0");
    const auto gain = table.Column("G", "Out_0");
    for (size_t i = 0; i < table.times.size(); ++i) {
        const double t = table.times[i];
        EXPECT_NEAR(t, 0.05 * static_cast<double>(i), 1e-12);
        const double expected = 1.5 * std::sin(2 * M_PI * 2 * t + M_PI / 6);
        EXPECT_NEAR(sine[i], expected, 1e-6);
        EXPECT_NEAR(gain[i], -3 * expected, 3e-6);
    }
}

// Model files that name their libraries with ".dll" load the ".so" libraries.
TEST(WholeModel, LibraryNamedWithDllSuffixLoads) {
    ModelTest test("dll_name");
    auto sim = test.Build(ModelXml("STEPSIZE=\"0.1\"",
                                   "<Lib LibName=\"base.dll\" SimObject=\"Src/Step\" Name=\"S\"/>"
                                   "<Lib LibName=\"korvo_baseVis.dll\" SimObject=\"Src/Step\" "
                                   "Name=\"T\"/>"));
    EXPECT_EQ(sim->PerformSingleStep(), StepResult::kRunning);
}

TEST(WholeModel, HeaderLinesNameObjectsAndElements) {
    ModelTest test("header");
    const std::string xml =
        ModelXml("TOUTPUT=\"0,0:1:1,1\" STEPSIZE=\"0.5\" FILEOUTPUT=\"objects:all\"",
                 TestLib("Test/Follower", "F", "Width=\"2\"") + Lib("Src/Step", "S"),
                 "<Connection F.In=\"1.5,2.5\"/>");
    test.Run(xml);
    const std::string text = testsupport::ReadFile(test.File("results.txt"));
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "Time;F;F;F;F;S;S;\n;Out_0;Out_1;y_0;y_1;Out_0;OutDot_0;\n");
    const auto table = test.Results();
    ASSERT_FALSE(table.rows.empty());
    EXPECT_EQ(table.rows[0][0], 2.5); // the constant input plus one
    EXPECT_EQ(table.rows[0][1], 3.5);
}

TEST(WholeModel, BuildErrors) {
    struct Case {
        const char* what;
        std::string objects, connections, initialization, message;
    };
    const std::string gainIn = Lib("Math/Gain", "G", "Gain=\"2\"");
    const Case cases[] = {
        {"unconnected input", gainIn, "", "",
         "The input port <In> on the SimObject <G> was not specified."},
        {"width mismatch",
         gainIn + Lib("Src/Sine", "S", "FHz=\"1\" PhaseDeg=\"0\" PortWidth=\"2\""),
         "<Connection G.In=\"S.Out\"/>", "",
         "Can not connect output port <S,Out> with size: 2 to input port <G,In> with size: 1 "
         "because they differ in size."},
        {"duplicate name", gainIn + gainIn, "", "",
         "Cannot instantiate two SimObjects with the name <G>. All names must be unique."},
        {"unknown output port", gainIn + Lib("Src/Step", "S"), "<Connection G.In=\"S.Nope\"/>", "",
         "The Simobject <S> does not have an output port called <Nope>.\nAvailable output "
         "ports <name>:<size>: \n\tOut:1\n\tOutDot:1\n"},
        {"unknown input port", gainIn + Lib("Src/Step", "S"), "<Connection G.Inp=\"S.Out\"/>", "",
         "The SimObject <G> does not have an input port called <Inp>.\nAvailable input ports "
         "<name>:<size> : \n\tIn:1\n"},
        {"unknown input object", gainIn, "<Connection H.In=\"1\"/>", "",
         "Can not connect to input port <In> on SimObject <H> since the SimObject does not "
         "exist"},
        {"input fed twice", gainIn, "<Connection G.In=\"1\"/><Connection G.In=\"2\"/>", "",
         "The input port <In> on the simObject <G> was registered with more than one input "
         "signal."},
        {"short initial condition", TestLib("Test/Follower", "F", "Width=\"3\""),
         "<Connection F.In=\"1,2,3\"/>", "<InitialCondition F.y=\"1,2\"/>",
         "Initial conditions for <F,y> give 2 values, but the state block has 3 elements."},
        {"state of unknown object", gainIn, "<Connection G.In=\"1\"/>",
         "<InitialCondition G.x=\"1\"/>",
         "The input file contains specified initial conditions for the non existing simobject "
         "<G>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelTest test("errors");
        EXPECT_EQ(BuildError(test, ModelXml("STEPSIZE=\"0.1\"", c.objects, c.connections,
                                            c.initialization)),
                  c.message);
    }
}

// Objects are set up in ascending name order, so "a" (which needs "b") first gets NaN and
// must be called again once "b" has taken its value from "c", whose state is given.
TEST(WholeModel, InitialConditionsCompletedOverSeveralSweeps) {
    ModelTest test("ic_sweeps");
    const std::string xml = ModelXml(
        "TOUTPUT=\"0,0:1:1,1\" STEPSIZE=\"0.5\" FILEOUTPUT=\"objects:states\"",
        TestLib("Test/Follower", "a") + TestLib("Test/Follower", "b") +
            TestLib("Test/Follower", "c"),
        "<Connection a.In=\"b.Out\" b.In=\"c.Out\" c.In=\"0\"/>", "<InitialCondition c.y=\"10\"/>");
    test.Run(xml);
    const auto table = test.Results();
    ASSERT_FALSE(table.rows.empty());
    EXPECT_EQ(table.Column("c", "y_0")[0], 10.0);
    EXPECT_EQ(table.Column("b", "y_0")[0], 11.0);
    EXPECT_EQ(table.Column("a", "y_0")[0], 12.0);
}

TEST(WholeModel, SweepWithoutProgressNamesMissingStates) {
    ModelTest test("ic_missing");
    const std::string xml = ModelXml(
        "STEPSIZE=\"0.5\"",
        TestLib("Test/Follower", "p") + TestLib("Test/Follower", "q") + TestLib("Test/Decay", "z"),
        "<Connection p.In=\"q.Out\" q.In=\"p.Out\"/>", "<InitialCondition z.x=\"1\"/>");
    EXPECT_EQ(BuildError(test, xml), "One or more initial conditions are not specified.\n"
                                     "\nSimObject:\np\n\tStates:\n\ty"
                                     "\nSimObject:\nq\n\tStates:\n\ty");
}

// An object whose input reads NaN from a source that is complete (0 / 0 here) cannot place
// its states: the input is named with what it reads, before the missing states.
TEST(WholeModel, SweepWithoutProgressNamesANonFiniteInput) {
    ModelTest test("ic_nan_input");
    const std::string xml =
        ModelXml("STEPSIZE=\"0.5\"",
                 "<Lib LibName=\"base\" SimObject=\"Math/Divide\" Name=\"Nan\" PortWidth=\"2\"/>" +
                     TestLib("Test/Follower", "f", "Width=\"2\""),
                 "<Connection Nan.In1=\"0,1\" Nan.In2=\"0,0\" f.In=\"Nan.Out\"/>");
    const std::string error = BuildError(test, xml);
    EXPECT_EQ(error.substr(0, error.find(" reads (")),
              "One or more initial conditions are not specified.\n\nSimObject:\nf\n\tInput In");
    EXPECT_NE(error.find(", inf), which is not finite\n\tStates:\n\ty"), std::string::npos)
        << error;
}

// An override of StateUpdate that called the default one would mark its object as one
// without an update of its own, and its updates would stop after the first step: the default
// is out of reach of every class derived from SimObject.
struct DerivedObject : SimObject {
    template <class Object, class = void>
    struct CallsDefaultStateUpdate : std::false_type {};
    template <class Object>
    struct CallsDefaultStateUpdate<
        Object, std::void_t<decltype(std::declval<Object&>().SimObject::StateUpdate(
                    0.0, nullptr, nullptr))>> : std::true_type {};
};
static_assert(!DerivedObject::CallsDefaultStateUpdate<DerivedObject>::value,
              "a derived class can call the default StateUpdate");

// Most objects keep the default StateUpdate and drop out of the step after the first one;
// an object with its own goes on being called before every step.
TEST(WholeModel, OwnStateUpdateRunsBeforeEveryStep) {
    ModelTest test("state_update");
    const std::string xml = ModelXml(
        "TOUTPUT=\"0,0:0.5:3,3\" STEPSIZE=\"0.1\" FILEOUTPUT=\"objects:states\"",
        TestLib("Test/Decay", "d") + TestLib("Test/Sawtooth", "s") + TestLib("Test/Decay", "e"), "",
        "<InitialCondition d.x=\"1\" e.x=\"2\"/>");
    EXPECT_EQ(test.Run(xml), StepResult::kEnded);
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 7u);
    const auto saw = table.Column("s", "x_0");
    const auto d = table.Column("d", "x_0");
    const auto e = table.Column("e", "x_0");
    for (size_t i = 0; i < table.times.size(); ++i) {
        const double t = table.times[i];
        SCOPED_TRACE(t);
        EXPECT_LT(saw[i], 1.0 + 1e-9);
        if (i % 2 == 1) {
            EXPECT_NEAR(saw[i], 0.5, 1e-9);
        }
        EXPECT_NEAR(d[i], std::exp(-t), 1e-6);
        EXPECT_NEAR(e[i], 2.0 * std::exp(-t), 2e-6);
    }
}

// An object whose OdeFcn does nothing is called in the first evaluation only; its output
// functions go on serving their readers, serially and on the pool alike.
TEST(WholeModel, EmptyOdeFcnIsLeftOutAfterTheFirstEvaluation) {
    for (const char* cores : {"1", "3"}) {
        SCOPED_TRACE(std::string("NUMCORES ") + cores);
        ModelTest test(std::string("empty_odefcn_") + cores);
        const std::string xml = ModelXml(
            std::string("TOUTPUT=\"0,0:0.1:1,1\" STEPSIZE=\"0.01\" NUMCORES=\"") + cores +
                "\" FILEOUTPUT=\"union(object.q:port.Calls,object.l:port.Calls,"
                "object.q:port.Out)\"",
            TestLib("Test/Decay", "d") + TestLib("Test/Counter", "q", "Quiet=\"1\"") +
                TestLib("Test/Counter", "l"),
            "<Connection q.In=\"d.Out\" l.In=\"d.Out\"/>", "<InitialCondition d.x=\"1\"/>");
        EXPECT_EQ(test.Run(xml), StepResult::kEnded);
        const auto table = test.Results();
        ASSERT_EQ(table.times.size(), 11u);
        const auto quiet = table.Column("q", "Calls_0");
        const auto loud = table.Column("l", "Calls_0");
        const auto out = table.Column("q", "Out_0");
        for (size_t i = 1; i < table.times.size(); ++i) {
            SCOPED_TRACE(table.times[i]);
            EXPECT_EQ(quiet[i], 1.0);
            EXPECT_GT(loud[i], loud[i - 1]);
            EXPECT_NEAR(out[i], 2.0 * std::exp(-table.times[i]), 1e-6);
        }
    }
}

TEST(WholeModel, FeedThroughLoopIsAnAlgebraicLoop) {
    for (const char* cores : {"\x01", "3"}) {
        SCOPED_TRACE(cores[0] == '\x01' ? "serial" : "pool");
        ModelTest test("loop");
        const std::string xml = ModelXml(std::string("STEPSIZE=\"0.1\" NUMCORES=\"") +
                                             (cores[0] == '\x01' ? "1" : cores) + "\"",
                                         TestLib("Test/Echo", "e1") + TestLib("Test/Echo", "e2"),
                                         "<Connection e1.In=\"e2.Out\" e2.In=\"e1.Out\"/>");
        auto sim = test.Build(xml);
        try {
            sim->PerformSingleStep();
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_NE(std::string(e.what()).find("Algebraic loop detected in signal port "
                                                 "dependency.\n"),
                      std::string::npos);
        }
    }
}

// Many objects evaluated as pool tasks give bitwise the same run as one thread.
TEST(WholeModel, ThreadPoolMatchesSerialRun) {
    std::string objects, connections;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        objects += Lib("Math/Integrator", "I" + n) + Lib("Math/Gain", "K" + n, "Gain=\"-0.5\"") +
                   Lib("Src/Sine", "S" + n,
                       "FHz=\"" + std::to_string(0.1 * (i + 1)) + "\" PhaseDeg=\"0\"");
        connections += "<Connection K" + n + ".In=\"I" + n + ".Out\"/>";
        connections += "<Connection I" + n + ".In=\"" + (i % 2 ? "K" : "S") + n + ".Out\"/>";
    }
    std::string initialization = "<InitialCondition";
    for (int i = 0; i < 40; ++i)
        initialization += " I" + std::to_string(i) + ".State=\"" + std::to_string(i) + "\"";
    initialization += "/>";
    std::string results[2];
    for (int pool = 0; pool < 2; ++pool) {
        ModelTest test(pool ? "pooled" : "serial");
        const std::string xml =
            ModelXml(std::string("TOUTPUT=\"0,0:0.1:2,2\" FILEOUTPUT=\"objects:all\"") +
                         (pool ? " NUMCORES=\"4\"" : ""),
                     objects, connections, initialization);
        EXPECT_EQ(test.Run(xml), StepResult::kEnded);
        results[pool] = testsupport::ReadFile(test.File("results.txt"));
    }
    EXPECT_GT(results[0].size(), 1000u);
    EXPECT_EQ(results[0], results[1]);
}

TEST(WholeModel, StateTagsAndOwners) {
    ModelTest test("tags");
    auto sim = test.Build(
        ModelXml("STEPSIZE=\"0.1\"",
                 TestLib("Test/Follower", "F", "Width=\"3\"") + TestLib("Test/Decay", "D"),
                 "<Connection F.In=\"1,2,3\"/>", "<InitialCondition D.x=\"1\"/>"));
    EXPECT_EQ(sim->GetStateTags(), (std::vector<std::string>{"y[0]", "y[1]", "y[2]", "x[0]"}));
    EXPECT_EQ(sim->GetStateObjects(), (std::vector<std::string>{"F", "F", "F", "D"}));
    auto* model = sim->GetModelStructure();
    std::vector<double> x0(4);
    EXPECT_FALSE(model->GetInitialStates(x0.data())); // the integrator took them
}

} // namespace
