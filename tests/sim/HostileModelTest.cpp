// Model files as a careless user or a hostile tester writes them: each must end in a clear
// error at set-up, never in a crash, a run without end or a lost results file.
#include "CExceptions.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "ModelTest.h"
#include "ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const std::string kSine =
    "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" FHz=\"1\" PhaseDeg=\"0\"/>";

std::string Repeated(const std::string& text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

std::string BuildError(ModelTest& test, const std::string& xml) {
    try {
        test.Build(xml);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

// TinyXML parses nested elements by recursion: 50000 levels overflowed its stack, also where
// a processing instruction ends at its first ">" (a scan to "?>" missed the nesting).
TEST(HostileModel, DeeplyNestedXmlIsRefusedBeforeItIsParsed) {
    ModelTest test("nested_xml");
    const std::string open = Repeated("<a>", 40000);
    struct Case {
        const char* name;
        std::string xml;
        int line;
    };
    const Case cases[] = {
        {"plain", "<Contents>\n" + Repeated("<a>", 50000) + Repeated("</a>", 50000) + "</Contents>",
         2},
        {"after a processing instruction", "<?xml version=\"1.0\"?><?pi >\n" + open, 2},
        {"after a declaration without ?", "<?xml version=\"1.0\">\n" + open, 2},
        {"inside OBJECTS",
         "<Contents><INTEGRATION><Engine STEPSIZE=\"0.1\"/></INTEGRATION>\n<OBJECTS>\n" + kSine +
             "\n" + open,
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string nested = " Its elements are nested deeper than 256 levels at line " +
                                   std::to_string(c.line) + ".";
        EXPECT_EQ(BuildError(test, c.xml),
                  "Could not interpret input XML string defining the model!" + nested);
        testsupport::WriteFile(test.File("deep.xml"), c.xml);
        try {
            CKvSim sim(test.File("deep.xml"), false, test.File("results.txt").c_str(),
                       test.File("model.log").c_str(), 0, -1, 0);
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()), "Could not open input file " + test.File("deep.xml") +
                                                 ". Check the path and the XML conformance!" +
                                                 nested);
        }
    }
    // Nesting that a model may have (children of an object are ignored) still reads.
    const std::string object = "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" FHz=\"1\" "
                               "PhaseDeg=\"0\">" +
                               Repeated("<x a='/>'>", 250) + Repeated("</x>", 250) + "</Lib>";
    EXPECT_NO_THROW(test.Build(ModelXml("STEPSIZE=\"0.1\"", object)));
}

// Substitution recursed once per variable of a chain: 25000 variables (v0="$v1", v1="$v2",
// ...) overflowed the stack. Chains now end in their value, or in an error that names the
// value, whatever their length.
TEST(HostileModel, LongVariableChainsEndInAValueOrAnError) {
    struct Case {
        int length;
        bool cycle;  // the last variable refers back to the first
        double gain; // the gain the chain gives, when it gives one
        std::string message;
    };
    const std::string parameter =
        "SimObject: 'G' Unable to substitute variable in parameter 'Gain'. message: ";
    const Case cases[] = {
        {25000, false, 3, ""},
        {100000, false, 3, ""}, // as many replacements as a value may take
        {100001, false, 0,
         parameter + "Variable substitution stopped after 100000 replacements in: $v0"},
        {100000, true, 0,
         parameter + "Variable 'v0' refers to itself (v0 -> v1 -> v2 -> v3 -> v4 -> v5 -> v6 -> "
                     "v7 -> v8 -> v9 -> v10 -> v11 -> v12 -> v13 -> v14 -> v15 -> v16 -> v17 "
                     "-> v18 -> v19 -> v20 -> v21 -> v22 -> v23 -> v24 -> v25 -> v26 -> v27 -> "
                     "v28 -> v29 -> ... (988892 characters)) in: $v0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.cycle ? " in a cycle" : ""));
        std::string variables;
        for (int i = 0; i < c.length; ++i) {
            const std::string next = i + 1 < c.length ? "$v" + std::to_string(i + 1)
                                     : c.cycle        ? "$v0"
                                                      : "3";
            variables += "<var Name=\"v" + std::to_string(i) + "\" Value=\"" + next + "\"/>";
        }
        std::string xml = ModelXml("STEPSIZE=\"0.1\" TOUTPUT=\"0,0:0.1:0.1,0.1\" "
                                   "FILEOUTPUT=\"object.G:ports\"",
                                   "<Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"G\" "
                                   "Gain=\"$v0\"/>",
                                   "<Connection G.In=\"2\"/>");
        xml.insert(xml.find("<INTEGRATION>"), "<VARIABLES>" + variables + "</VARIABLES>");
        ModelTest test("variable_chain");
        if (!c.message.empty()) {
            EXPECT_EQ(BuildError(test, xml), c.message);
            continue;
        }
        ASSERT_EQ(test.Run(xml), StepResult::kEnded);
        const auto out = test.Results().Column("G", "Out_0");
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), 2 * c.gain);
    }
}

// The selection evaluator recursed once per level and copied the rest of the text at each:
// thousands of levels overflowed the stack, with memory growing as the square of the depth.
TEST(HostileModel, SelectionNestingIsBounded) {
    ModelTest test("nested_selection");
    const auto selection = [](int depth) {
        return Repeated("union(", depth) + "object.S:ports" + Repeated(",object.S:ports)", depth);
    };
    EXPECT_EQ(BuildError(test, ModelXml("STEPSIZE=\"0.1\" FILEOUTPUT=\"" + selection(20000) + "\"",
                                        kSine)),
              "Error in output string parsing: selection nested deeper than 256 levels\n");
    EXPECT_EQ(test.Run(ModelXml("STEPSIZE=\"0.1\" TOUTPUT=\"0,0:0.5:1,1\" FILEOUTPUT=\"" +
                                    selection(256) + "\"",
                                kSine)),
              StepResult::kEnded);
    EXPECT_EQ(test.Results().Column("S", "Out_0").size(), 3u);
}

// A build that fails must leave a results file of an earlier run as it was, and must not
// leave an empty one where there was none.
TEST(HostileModel, FailedBuildsLeaveTheResultsFileAlone) {
    ModelTest test("results_kept");
    const std::string bad[] = {
        "<Contents><INTEGRATION>",
        ModelXml("STEPSIZE=\"0.1\"", "<Lib LibName=\"base\" SimObject=\"No/Such\" Name=\"X\"/>"),
        ModelXml("STEPSIZE=\"0.1\" TOUTPUT=\"0,0:1:10,ten\"", kSine),
    };
    for (const std::string& xml : bad) {
        SCOPED_TRACE(xml);
        testsupport::WriteFile(test.File("results.txt"), "rows of an earlier run\n");
        EXPECT_THROW(test.Build(xml), CExceptions);
        EXPECT_EQ(testsupport::ReadFile(test.File("results.txt")), "rows of an earlier run\n");
        std::filesystem::remove(test.File("results.txt"));
        EXPECT_THROW(test.Build(xml), CExceptions);
        EXPECT_FALSE(std::filesystem::exists(test.File("results.txt")));
    }
}

// Two runs writing one results file spliced their rows and both reported success.
TEST(HostileModel, SecondWriterOfAResultsFileIsRefused) {
    ModelTest test("one_writer");
    const std::string xml = ModelXml("STEPSIZE=\"0.1\" TOUTPUT=\"0,0:0.5:1,1\" "
                                     "FILEOUTPUT=\"object.S:ports\"",
                                     kSine);
    auto first = test.Build(xml);
    EXPECT_EQ(BuildError(test, xml), "The results file " + test.File("results.txt") +
                                         " is being written by another simulation; one results "
                                         "file takes one run at a time.");
    EXPECT_EQ(ModelTest::RunToEnd(*first), StepResult::kEnded);
    first.reset();
    EXPECT_EQ(test.Results().times.size(), 3u);
    // Once the first has closed it, the file is free again.
    EXPECT_NO_THROW(test.Build(xml));
}

TEST(HostileModel, AbsurdThreadCountIsCutDown) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "thousands of idle threads take ThreadSanitizer many seconds";
#endif
    ModelTest test("threads");
    auto sim = test.Build(ModelXml("STEPSIZE=\"0.1\" NUMCORES=\"100000\"", kSine));
    auto* pool = static_cast<ThreadPool*>(sim->GetRegistry()->GetResource("KvSimThreadPool"));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetThreadCount(), CKvSim::kMaxWorkers);
    EXPECT_THAT(test.Log(), HasSubstr("Warning!     NUMCORES \"100000\" asks for 99999 worker "
                                      "threads; the thread pool takes at most 4096."));
    EXPECT_EQ(sim->PerformSingleStep(), StepResult::kRunning);
}

// Numbers beyond the range of a double became infinity or 0 without a word; now they are
// errors that name where they stand.
TEST(HostileModel, NumbersOutOfRangeAreErrorsNamingTheirPlace) {
    const auto sine = [](const std::string& fhz) {
        return "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" FHz=\"" + fhz +
               "\" PhaseDeg=\"0\"/>";
    };
    const std::string parameter = "SimObject: 'S' Unable to evaluate parameter 'FHz'. The "
                                  "offending string is: '";
    struct Case {
        std::string xml, message;
    };
    const Case cases[] = {
        {ModelXml("STEPSIZE=\"0.1\"", sine("1e309")),
         parameter + "1e309'. message: stod argument out of range"},
        {ModelXml("STEPSIZE=\"0.1\"", sine("1e-400")),
         parameter + "1e-400'. message: stod argument out of range"},
        {ModelXml("STEPSIZE=\"0.1\"", sine("1e308*10")),
         parameter + "1e308*10'. message: Cannot evaluate '1e308*10': the result is beyond the "
                     "range of a double."},
        {ModelXml("STEPSIZE=\"0.1\"", sine(".*2")),
         parameter + ".*2'. message: invalid stod argument"},
        {ModelXml("STEPSIZE=\"1e999\"", kSine),
         "The setting for tag <STEPSIZE> could not be read. The offending string is: '1e999'. "
         "message: stod argument out of range"},
        {ModelXml("STEPSIZE=\"0.1\"", kSine, "", "<InitialCondition S.x=\"1e999\"/>"),
         "Unable to evaluate initial condition 'S.x'. The offending string is: '1e999'. "
         "message: stod argument out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ModelTest test("out_of_range");
        EXPECT_EQ(BuildError(test, c.xml), c.message);
    }
}

std::string Gain(const std::string& gain, const std::string& width = "1") {
    return kSine + "<Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"G\" PortWidth=\"" + width +
           "\" Gain=\"" + gain + "\"/>";
}

// "nan" and numbers followed by text read as NaN, infinity or a number cut short, and every
// row of the run came out wrong with exit 0. Now the whole text must be a number; "inf"
// and "-inf" stay numbers, since a limit may mean them.
TEST(HostileModel, NumberTextsAreReadWhole) {
    const std::string step = "STEPSIZE=\"0.1\"";
    const std::string sineFhz = "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" "
                                "PhaseDeg=\"0\" FHz=";
    struct Case {
        std::string xml, message;
    };
    const Case cases[] = {
        {ModelXml(step, Gain("nan")),
         "Simobject <G>, Parameter <Gain>: the value 'nan' holds 'nan', which is not a number"},
        {ModelXml(step, Gain("1e999x")),
         "Simobject <G>, Parameter <Gain>: the value '1e999x' holds '1e999x', which is not a "
         "number"},
        // The list no longer drops the bad element and moves the rest up.
        {ModelXml(step, Gain("nan,0.5,0", "3")),
         "Simobject <G>, Parameter <Gain>: the value 'nan,0.5,0' holds 'nan', which is not a "
         "number"},
        {ModelXml(step, sineFhz + "\"nan\"/>"),
         "Simobject <S>, Parameter <FHz>: the value 'nan' holds no number"},
        {ModelXml(step, sineFhz + "\"2 Hz\"/>"),
         "Simobject <S>, Parameter <FHz>: the value '2 Hz' is not a number"},
        {ModelXml(step, "<Lib LibName=\"base\" SimObject=\"Src/SignalList\" Name=\"L\" "
                        "Times=\"0,1,2\" Values=\"nan,0.5,0\"/>"),
         "Simobject <L>, Parameter <Values>: element 1 of the value 'nan,0.5,0' is not a number: "
         "'nan'"},
        {ModelXml(step, Gain("2"), "<Connection G.In=\"nan\"/>"),
         "The connection 'G.In' has the source 'nan', which is no object port and not a list of "
         "finite numbers."},
        {ModelXml(step, kSine, "", "<InitialCondition S.x=\"nan\"/>"),
         "Unable to read initial condition 'S.x'. The offending string is: 'nan'. message: "
         "invalid stod argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ModelTest test("number_texts");
        EXPECT_EQ(BuildError(test, c.xml), c.message);
    }

    // Infinite limits: sin(2 pi t) clipped from below only.
    ModelTest test("infinite_limit");
    ASSERT_EQ(test.Run(ModelXml("STEPSIZE=\"0.01\" TOUTPUT=\"0,0:0.05:1,1\" "
                                "FILEOUTPUT=\"object.C:ports\"",
                                kSine + "<Lib LibName=\"base\" SimObject=\"Math/Saturation\" "
                                        "Name=\"C\" Max=\"inf\" Min=\"-0.5\"/>",
                                "<Connection C.In=\"S.Out\"/>")),
              StepResult::kEnded);
    const auto results = test.Results();
    const auto clipped = results.Column("C", "Out_0");
    ASSERT_EQ(clipped.size(), 21u);
    for (size_t i = 0; i < clipped.size(); ++i)
        EXPECT_NEAR(clipped[i], std::max(std::sin(2 * M_PI * results.times[i]), -0.5), 1e-6);
}

// Arithmetic made a date 2012-03-24 into 1985 and refused the format texts {:10} and {:.3}:
// such elements now reach the object as written.
TEST(HostileModel, DatesAndFormatTextsReachTheObject) {
    ModelTest test("dates");
    // The logic block names the kind it was given in its error.
    EXPECT_EQ(BuildError(test, ModelXml("STEPSIZE=\"0.1\"",
                                        "<Lib LibName=\"base\" SimObject=\"Math/Logic\" "
                                        "Name=\"L\" Type=\"2012-03-24\"/>")),
              "Simobject <L>, Parameter <Type>: Logic type must be OR, AND or XOR is:2012-03-24");
    auto sim =
        test.Build(ModelXml("STEPSIZE=\"0.1\"",
                            "<Lib LibName=\"vuderezOzu.dll\" SimObject=\"Trawl/ValuesDisplay\" "
                            "Name=\"Show\" DisplayBox=\"0,0,1,1\" Signal1=\"1,Depth,{:10},m\" "
                            "Signal2=\"1,Speed,{:.3},kn\"/>",
                            "<Connection Show.In1=\"12.5\" Show.In2=\"3.5\"/>"));
    EXPECT_EQ(sim->PerformSingleStep(), StepResult::kRunning);
}

// Arithmetic dropped what followed a number: "1+1@9" gave 2, "50%" 50, "3(1+1)" 2, "2 3"
// 23, and the run went on with the wrong value. Such a value is now an error naming the
// object, the parameter and the value.
TEST(HostileModel, TextThatNoNumberTakesIsAnError) {
    const std::string step = "STEPSIZE=\"0.1\"";
    const auto sine = [](const std::string& fhz) {
        return "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" PhaseDeg=\"0\" FHz=\"" +
               fhz + "\"/>";
    };
    const std::string fhz =
        "SimObject: 'S' Unable to evaluate parameter 'FHz'. The offending string is: '";
    struct Case {
        std::string xml, message;
    };
    const Case cases[] = {
        {ModelXml(step, sine("1+1@9")),
         fhz + "1+1@9'. message: Cannot evaluate '1+1@9': the text '@9' after the number '1' is "
               "no arithmetic."},
        {ModelXml(step, sine("1.5.5+1")),
         fhz + "1.5.5+1'. message: Cannot evaluate '1.5.5+1': the text '.5' after the number "
               "'1.5' is no arithmetic."},
        {ModelXml(step, sine("50%")),
         fhz + "50%'. message: Cannot evaluate '50%': the text '%' after the number '50' is no "
               "arithmetic."},
        {ModelXml(step, sine("1e")),
         fhz + "1e'. message: Cannot evaluate '1e': the text 'e' after the number '1' is no "
               "arithmetic."},
        {ModelXml(step, sine("3(1+1)")),
         fhz + "3(1+1)'. message: Cannot evaluate '3(1+1)': no operator between '3' and '('."},
        {ModelXml(step, sine("2 3")),
         fhz + "2 3'. message: Cannot evaluate '2 3': no operator between '2' and '3'."},
        {ModelXml(step, Gain("2"), "<Connection G.In=\"3#\"/>"),
         "Unable to evaluate connection 'G.In'. The offending string is: '3#'. message: Cannot "
         "evaluate '3#': the text '#' after the number '3' is no arithmetic."},
        {ModelXml(step, kSine, "", "<InitialCondition S.x=\"1, 2*3%\"/>"),
         "Unable to evaluate initial condition 'S.x'. The offending string is: '1,2*3%'. "
         "message: Cannot evaluate '2*3%': the text '%' after the number '3' is no arithmetic."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ModelTest test("trailing_text");
        EXPECT_EQ(BuildError(test, c.xml), c.message);
    }

    // Grouped thousands still read: 1 000 000 times 1e-6 Hz is 1 Hz.
    ModelTest test("thousands");
    ASSERT_EQ(test.Run(ModelXml("STEPSIZE=\"0.01\" TOUTPUT=\"0,0:0.25:1,1\" "
                                "FILEOUTPUT=\"object.S:ports\"",
                                sine("1 000 000 * 1e-6"))),
              StepResult::kEnded);
    const auto results = test.Results();
    const auto out = results.Column("S", "Out_0");
    ASSERT_EQ(out.size(), 5u);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], std::sin(2 * M_PI * results.times[i]), 1e-9);
}

// Messages that named a value other than the one written, the wrong object, or nothing.
TEST(HostileModel, MessagesNameWhatIsWrongWhereItIs) {
    const std::string step = "STEPSIZE=\"0.1\"";
    const std::string model = ModelXml(step, kSine);
    struct Case {
        const char* what;
        std::string xml, message;
    };
    const Case cases[] = {
        // It read as 2147483647, and the range check quoted that.
        {"a count beyond an int", ModelXml(step, Gain("1", "3000000000")),
         "Simobject <G>, Parameter <PortWidth>: the value '3000000000' is beyond the range of an "
         "integer (-2147483648 to 2147483647)"},
        {"a negative count beyond an int", ModelXml(step, Gain("1", "-1e10")),
         "Simobject <G>, Parameter <PortWidth>: the value '-1e10' is beyond the range of an "
         "integer (-2147483648 to 2147483647)"},
        // The end time came out as "stod argument out of range".
        {"an end time beyond a double",
         ModelXml("STEPSIZE=\"0.1\" TOUTPUT=\"0,0:0.1:1,1e400\"",
                  kSine + "<Lib LibName=\"base\" SimObject=\"Sink/Progress\" Name=\"P\" "
                          "OutputFile=\"progress.txt\"/>"),
         "Simobject <P>: The end time '1e400' of the output times (TOUTPUT) is out of the range "
         "of a double"},
        // TinyXML ends a DOCTYPE at its first ">" and stops at the "]>" left over, so the
        // model read as empty: "Could not find Contents::INTEGRATION".
        {"a DOCTYPE with an internal subset",
         "<!DOCTYPE Contents [<!ELEMENT Contents ANY>]>\n" + model,
         "Could not interpret input XML string defining the model! The XML reader stops at line "
         "1, column 44, at the text ']>' outside the elements, and reads nothing after it (a "
         "DOCTYPE with an internal subset \"[...]\" ends at its first \">\" there)."},
        // No connection could reach it: "S.x.Out" splits as object "S", port "x.Out".
        {"a dot in a name",
         ModelXml(step, "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S.x\" FHz=\"1\" "
                        "PhaseDeg=\"0\"/>"),
         "Input specified a simobject with a \".\" in its name \"S.x\". The <Name> parameter "
         "cannot contain \".\", which separates an object's name from its port in connections."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelTest test("messages");
        EXPECT_EQ(BuildError(test, c.xml), c.message);
    }
    // Text after the model's elements that holds no markup is still read past, and a
    // DOCTYPE without an internal subset is skipped.
    ModelTest test("trailing");
    EXPECT_NO_THROW(test.Build(model + "\n  end of model\n"));
    EXPECT_NO_THROW(test.Build("<!DOCTYPE Contents>\n" + model));
}

// The final-state file that an integration element names, "" when it names none.
std::string FinalStatesFile(const std::string& integration) {
    for (const char* key : {"FINALSTATESFILE=\"", "final_states_file=\""}) {
        const size_t at = integration.find(key);
        if (at != std::string::npos) {
            const size_t from = at + std::strlen(key);
            return integration.substr(from, integration.find('"', from) - from);
        }
    }
    return "";
}

// Writing any of these over the results file, the log or the model file lost it, with
// exit 0. Each is refused at set-up, and the file it names is left as it was.
TEST(HostileModel, FilesOfTheRunAreNeverWrittenOver) {
    const std::string sink = "<Lib LibName=\"base\" SimObject=\"Sink/CSV\" Name=\"C\" "
                             "PortWidth=\"1\" FileName=";
    struct Case {
        std::string integration, objects;
        const char* results;
        const char* log;
        const char* kept; // the file that must survive
        std::string message;
    };
    const Case cases[] = {
        {"STEPSIZE=\"0.1\" FINALSTATESFILE=\"results.txt\"", kSine, "results.txt", "run.log",
         "results.txt",
         "The file \"results.txt\" for the final states could not be opened! It is the results "
         "file of this run, which the final states must not replace."},
        {"STEPSIZE=\"0.1\" FINALSTATESFILE=\"./model.xml\"", kSine, "results.txt", "run.log",
         "model.xml",
         "The file \"./model.xml\" for the final states could not be opened! It is the model "
         "file of this run, which the final states must not replace."},
        {"STEPSIZE=\"0.1\" FINALSTATESFILE=\"run.log\"", kSine, "results.txt", "run.log",
         "model.xml",
         "The file \"run.log\" for the final states could not be opened! It is the log file of "
         "this run, which the final states must not replace."},
        {"STEPSIZE=\"0.1\"", kSine + sink + "\"results.txt\"/>", "results.txt", "run.log",
         "results.txt",
         "Simobject <C>, Parameter <FileName>: the file \"results.txt\" is the results file of "
         "this run, which the object's output must not replace."},
        // Through a link: the same file by device and inode.
        {"STEPSIZE=\"0.1\"", kSine + sink + "\"link.xml\"/>", "results.txt", "run.log", "model.xml",
         "Simobject <C>, Parameter <FileName>: the file \"link.xml\" is the model file of this "
         "run, which the object's output must not replace."},
        {"SUNDIALS dt=\"0.1\" t_end=\"1\" final_states_file=\"results.txt\"", kSine, "results.txt",
         "run.log", "results.txt",
         "The file \"results.txt\" for the final states could not be opened! It is the results "
         "file of this run, which the final states must not replace."},
        {"STEPSIZE=\"0.1\"", kSine, "model.xml", "run.log", "model.xml", ""},
        {"STEPSIZE=\"0.1\"", kSine, "results.txt", "model.xml", "model.xml", ""},
        {"STEPSIZE=\"0.1\"", kSine, "same.txt", "same.txt", "same.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.empty() ? std::string(c.results) + " " + c.log : c.message);
        ModelTest test("run_files");
        std::string model = ModelXml(
            c.integration + " TOUTPUT=\"0,0:0.5:1,1\"", c.objects,
            c.objects.find("Sink/CSV") != std::string::npos ? "<Connection C.In=\"S.Out\"/>" : "");
        if (c.integration.rfind("SUNDIALS ", 0) == 0) {
            model = ModelXml(c.integration.substr(9), c.objects);
            model.replace(model.find("<Engine"), 7, "<Sundials");
        }
        testsupport::WriteFile(test.File("model.xml"), model);
        std::filesystem::create_symlink("model.xml", test.File("link.xml"));
        testsupport::WriteFile(test.File("results.txt"), "rows of an earlier run\n");
        testsupport::WriteFile(test.File("same.txt"), "rows of an earlier run\n");
        const std::string before = testsupport::ReadFile(test.File(c.kept));
        std::string error = "(no error)";
        try {
            CKvSim sim("model.xml", false, c.results, c.log, 4, -1, 0);
        } catch (const CExceptions& e) {
            error = e.what();
        }
        // The final-state file is named as resolved, in the model's folder.
        std::string message = c.message;
        const std::string given = "The file \"" + FinalStatesFile(c.integration) + "\"";
        if (message.rfind(given, 0) == 0)
            message.replace(0, given.size(),
                            "The file \"" + ShownPath(FinalStatesFile(c.integration)) + "\"");
        if (message.empty())
            EXPECT_THAT(error, HasSubstr(" of this run; a run writes over none of its model, "
                                         "results and log files."));
        else
            EXPECT_EQ(error, message);
        EXPECT_EQ(testsupport::ReadFile(test.File(c.kept)), before);
    }
}

// A second run whose log was a running run's results file truncated it and wrote zero bytes
// into it. The log is locked like the results file.
TEST(HostileModel, SecondWriterOfALogFileIsRefused) {
    ModelTest test("log_lock");
    const std::string xml = ModelXml("STEPSIZE=\"0.1\" TOUTPUT=\"0,0:0.5:1,1\" "
                                     "FILEOUTPUT=\"object.S:ports\"",
                                     kSine);
    auto first = test.Build(xml);
    const auto second = [&](const std::string& results, const std::string& log) {
        try {
            CKvSim sim(xml, true, test.File(results).c_str(), test.File(log).c_str(), 4, -1, 0);
        } catch (const CExceptions& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(second("other.txt", "results.txt"),
              "The log file " + test.File("results.txt") +
                  " is being written by another simulation; one log file takes one run at a "
                  "time.");
    EXPECT_EQ(second("model.log", "other.log"),
              "The results file " + test.File("model.log") +
                  " is being written by another simulation; one results file takes one run at "
                  "a time.");
    EXPECT_EQ(ModelTest::RunToEnd(*first), StepResult::kEnded);
    first.reset();
    const std::string results = testsupport::ReadFile(test.File("results.txt"));
    EXPECT_EQ(results.find('\0'), std::string::npos);
    EXPECT_EQ(test.Results().times.size(), 3u);
    EXPECT_EQ(second("other.txt", "results.txt"), "(no error)");
}

} // namespace
