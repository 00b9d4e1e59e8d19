// Model files as a careless user or a hostile tester writes them: each must end in a clear
// error at set-up, never in a crash, a run without end or a lost results file.
#include "CExceptions.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "ModelTest.h"
#include "ThreadPool.h"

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

// TinyXML parses nested elements by recursion: 50000 levels overflowed its stack.
TEST(HostileModel, DeeplyNestedXmlIsRefusedBeforeItIsParsed) {
    ModelTest test("nested_xml");
    const std::string deep =
        "<Contents>\n" + Repeated("<a>", 50000) + Repeated("</a>", 50000) + "</Contents>";
    EXPECT_EQ(BuildError(test, deep), "Could not interpret input XML string defining the model! "
                                      "Its elements are nested deeper than 256 levels at line 2.");
    testsupport::WriteFile(test.File("deep.xml"), deep);
    try {
        CKvSim sim(test.File("deep.xml"), false, test.File("results.txt").c_str(),
                   test.File("model.log").c_str(), 0, -1, 0);
        ADD_FAILURE() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not open input file " + test.File("deep.xml") +
                      ". Check the path and the XML conformance! Its elements are nested deeper "
                      "than 256 levels at line 2.");
    }
    // Nesting that a model may have (children of an object are ignored) still reads.
    const std::string object = "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" FHz=\"1\" "
                               "PhaseDeg=\"0\">" +
                               Repeated("<x a='/>'>", 250) + Repeated("</x>", 250) + "</Lib>";
    EXPECT_NO_THROW(test.Build(ModelXml("STEPSIZE=\"0.1\"", object)));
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
              CKvSim::kEnded);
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
    EXPECT_EQ(ModelTest::RunToEnd(*first), CKvSim::kEnded);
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
    EXPECT_EQ(sim->PerformSingleStep(), CKvSim::kRunning);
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

} // namespace
