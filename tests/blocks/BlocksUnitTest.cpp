/*
 * Tests blocks and their helpers one at a time, without running a model. Matrix parsing, progress
 * texts and the console bar are called directly; blocks are made from a key and a parameter list
 * through the shared test support, which also connects ports and reads outputs. Most tests walk a
 * table of cases under SCOPED_TRACE, so a failure names its case. Tests of the console bar put a
 * string buffer under std::cout for their duration and must put the original back before that
 * buffer dies.
 */
#include "BlockTestSupport.h"
#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "CKvSimMgr.h"
#include "TestSupport.h"
#include "linear/ParseMatrixText.h"
#include "sinks/CProgress.h"
#include "sinks/ConsoleProgressBar.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

using namespace basetest;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

TEST(MatrixText, ReadsRowsAndColumns) {
    // Semicolons, newlines and tabs all end a row, and rows without any text are dropped, so a
    // closing ";" does no harm. A row of commas alone is kept: ",," is three empty cells and gives
    // 0, 0, 0. An infinity is accepted as a number, unlike a NaN.
    struct Case {
        const char* text;
        std::vector<std::vector<double>> rows;
    };
    const Case cases[] = {
        {"1,2;3,4", {{1, 2}, {3, 4}}},
        {" 1, 2 ; 3 , 4 ; ", {{1, 2}, {3, 4}}},
        {"1,2\n3,4", {{1, 2}, {3, 4}}},
        {"1,2\t3,4;;", {{1, 2}, {3, 4}}},
        {"5", {{5}}},
        {"1e3,-inf;7,8", {{1000, -HUGE_VAL}, {7, 8}}},
        // Empty cells give no value: the rest moves left and the row ends in 0.
        {"1,,2;3,4,5", {{1, 2, 0}, {3, 4, 5}}},
        {",1,;,,", {{1, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Eigen::MatrixXd m = baselib::ParseMatrixText(c.text);
        // The size is asserted before any element is read, so the loops stay inside the matrix.
        // The column count comes from the first expected row, so each case needs at least one.
        ASSERT_EQ(m.rows(), static_cast<Eigen::Index>(c.rows.size()));
        ASSERT_EQ(m.cols(), static_cast<Eigen::Index>(c.rows[0].size()));
        for (size_t r = 0; r < c.rows.size(); ++r)
            for (size_t k = 0; k < c.rows[r].size(); ++k)
                EXPECT_EQ(m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(k)),
                          c.rows[r][k]);
    }
}

TEST(MatrixText, MalformedTextsRaiseStandardErrors) {
    // The kind of standard exception, one for each handler below.
    enum Kind { kRuntime, kLogic, kInvalid, kRange };
    struct Case {
        const char* text;
        Kind kind;
        const char* message; // exact, or null for the conversion's own text
    };
    // The first row fixes the width, and the reported row index counts from 0: in "1,2;3" the
    // faulty second row is row 1. An empty cell counts towards the width, so "1,2," has three
    // columns. 1e999 is a well-formed number but too large for a double, which makes it a range
    // error.
    const Case cases[] = {
        {"", kRuntime, "empty matrix!"},
        {" ; ;\n", kRuntime, "empty matrix!"},
        {"1,2;3", kLogic, "malformed matrix: \n1,2\n3\nrow:1 should have: 2 columns, has: 1"},
        {"1;2,3", kLogic, "malformed matrix: \n1\n2,3\nrow:1 should have: 1 columns, has: 2"},
        {"1,2;3,4;5,6,7", kLogic,
         "malformed matrix: \n1,2\n3,4\n5,6,7\nrow:2 should have: 2 columns, has: 3"},
        {"1,2,;3,4", kLogic, "malformed matrix: \n1,2,\n3,4\nrow:1 should have: 3 columns, has: 2"},
        {"1,a", kInvalid, nullptr},
        // A number must be the whole cell: "nan" and trailing text are no numbers.
        {"1e3,-2.5x;7,8", kInvalid, nullptr},
        {"1,nan", kInvalid, nullptr},
        {"x", kInvalid, nullptr},
        {"1e999", kRange, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The order of the handlers matters: std::invalid_argument and std::out_of_range derive
        // from std::logic_error and would be caught as kLogic if that handler stood first.
        try {
            baselib::ParseMatrixText(c.text);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument&) {
            // Only the kind is compared for this and the range error; their cases have a null
            // message.
            EXPECT_EQ(c.kind, kInvalid);
        } catch (const std::out_of_range&) {
            EXPECT_EQ(c.kind, kRange);
        } catch (const std::logic_error& e) {
            EXPECT_EQ(c.kind, kLogic);
            EXPECT_EQ(std::string(e.what()), c.message);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.kind, kRuntime);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(BlockConstruction, RefusesInconsistentParameters) {
    struct Case {
        const char* what;
        const char* key;
        Params params;
        // The complete text, compared as a whole; the object under test appears in it as B.
        std::string message;
    };
    // The sizes of the linear system follow from A. With A 2 x 2 and B 2 x 1, C needs two columns;
    // a C of 1 x 2 then makes D 1 x 1, so "1,1" is refused. Selector indices run from 0 to one
    // below the port width. The logic type is turned to lower case before it is checked, which is
    // why NAND is reported as nand.
    const Case cases[] = {
        {"A not square",
         "Math/LinearSystem",
         {{"A", "1,2"}, {"B", "1"}, {"C", "1"}},
         "Simobject <B>, Parameter <A>: Must be 1 x 1 (square), got 1 x 2"},
        {"C columns",
         "Math/LinearSystem",
         {{"A", "0,1;0,0"}, {"B", "0;1"}, {"C", "1,0,0"}},
         "Simobject <B>, Parameter <C>: Must be 1 x 2 (columns as A), got 1 x 3"},
        {"D size",
         "Math/LinearSystem",
         {{"A", "0,1;0,0"}, {"B", "0;1"}, {"C", "1,0"}, {"D", "1,1"}},
         "Simobject <B>, Parameter <D>: Must be 1 x 1 (rows as C, columns as B), got 1 x 2"},
        {"index at width",
         "Signal/Selector",
         {{"PortWidth", "3"}, {"OutputIndex", "0,3"}},
         "Simobject <B>, Parameter <OutputIndex>: Each index must be in [0, 3), got 3"},
        {"negative index",
         "Signal/Selector",
         {{"PortWidth", "3"}, {"OutputIndex", "-1"}},
         "Simobject <B>, Parameter <OutputIndex>: Each index must be in [0, 3), got -1"},
        {"no index",
         "Signal/Selector",
         {{"PortWidth", "3"}},
         "Simobject <B>, Parameter <OutputIndex>: requested parameter of size:0"},
        {"logic without inputs",
         "Math/Logic",
         {{"NumInput", "0"}, {"Type", "or"}},
         "Simobject <B>, Parameter <NumInput>: Must be 1 or more, got 0"},
        {"logic type",
         "Math/Logic",
         {{"Type", "NAND"}},
         "Simobject <B>, Parameter <Type>: Logic type must be OR, AND or XOR is:nand"},
        {"switch type",
         "Signal/Switch",
         {{"SwitchType", ">="}},
         "Simobject <B>, Parameter <SwitchType>: Must have values > (pass In1 when In2 > 0) , < "
         "(pass In3 when In2>0) , == (pass In1 when In2==0) or != (pass In3 when In2==0)"},
        {"negative demux width",
         "Signal/Demux",
         {{"NumOutput", "1"}, {"OutPortWidth1", "-2"}},
         "Simobject <B>, Parameter <OutPortWidth1>: Must be 0 or more, got -2"},
        {"trajectory period 0",
         "Src/SmoothTrajectory",
         {{"Start", "0"},
          {"Stop", "1"},
          {"Amplitude", "1"},
          {"Bias", "0"},
          {"Phase", "0"},
          {"Period", "0"}},
         "Simobject <B>, Parameter <Period>: Must not be zero"},
        {"trajectory longer than port",
         "Src/SmoothTrajectory",
         {{"Start", "0,1"},
          {"Stop", "1"},
          {"Amplitude", "1"},
          {"Bias", "0"},
          {"Phase", "0"},
          {"Period", "1"}},
         "Simobject <B>, Parameter <Start>: requested number of elements was:1. real number:2"},
        {"signal list counts",
         "Src/SignalList",
         {{"Times", "0,1"}, {"Values", "1"}},
         "Simobject <B>, Parameter <Values>: requested number of elements was:2. real number:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConstructionError(c.key, c.params), c.message);
    }
}

// An input that the first one decides is not read, so the block behind it is not run.
TEST(BooleanBlocks, SecondInputReadOnlyWhenUndecided) {
    struct Case {
        const char* key;
        double in1;
        double out;
        // How often the block may ask the second source for its value: 0 when In1 settles the
        // result.
        int secondReads;
    };
    const Case cases[] = {
        {"Boolean/And", 0.0, 0.0, 0},
        {"Boolean/And", 2.0, 1.0, 1},
        {"Boolean/Or", 0.5, 1.0, 0},
        {"Boolean/Or", 0.0, 1.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.in1));
        Built b(c.key, {});
        // The second input is NaN, which counts as true. And(2, NaN) and Or(0, NaN) therefore give
        // 1, and a block that reads In2 without need shows up in the read count. The ports are
        // connected by address and must stay alive while the block is read.
        TestPort first({c.in1}), second({std::nan("")});
        b.creator.Connect("In1", &first);
        b.creator.Connect("In2", &second);
        EXPECT_EQ(b.creator.Read(*b.object, "Out", 0.0), std::vector<double>{c.out});
        EXPECT_EQ(second.reads, c.secondReads);
    }
}

TEST(Passthrough, HandsOnTheFeedingArrayItself) {
    Built b("System/Passthrough", {{"PortWidth", "3"}});
    TestPort source({1, 2, 3});
    b.creator.Connect("In", &source);
    // Output gives a pointer to a member function, which is called on the object here to get the
    // raw address and not a copy of the values.
    const double* out = (b.object.get()->*b.creator.Output("Out"))(0.5, nullptr);
    // Compares addresses, not numbers: the block must not keep a copy of its own, even one with
    // equal values.
    EXPECT_EQ(out, source.values.data());
}

TEST(Progress, TextOfTheProgressFile) {
    struct Case {
        double t, end;
        const char* text;
    };
    // The text is 100 * t / end without trailing zeros: 0.75 of 10 gives 7.5. It is not held at
    // 100, so 123.456 of 10 gives 1234.6. An endless run gives "0.00", while time 0 of a finite
    // run gives "0".
    const Case cases[] = {
        {2.5, 10, "25"},
        {3.3333, 10, "33.33"},
        {10, 10, "100"},
        {0.75, 10, "7.5"},
        {4.5671, 10, "45.67"},
        {123.456, 10, "1234.6"},
        {0, 10, "0"},
        {3, kInf, "0.00"},
        // A run that ends at or before its start is done: no division by zero.
        {0, 0, "100"},
        {1, -5, "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " of " + std::to_string(c.end));
        EXPECT_EQ(CProgress::ProgressText(c.t, c.end), c.text);
    }
}

// The end time comes from the live integrator options, found through the registry.
TEST(Progress, EndTimeFromTheOutputTimes) {
    struct Case {
        const char* outputTimes;
        double t;
        const char* text; // null: set-up fails
        const char* error;
    };
    // The end time is the last number of the output times, so 5 of "0,0:1:20, 20" is 25 %. Blanks
    // and tabs around it are ignored, and "inf" is accepted in any case. "0,0" ends at 0 and is
    // done at once, while an empty text is an error.
    const Case cases[] = {
        {"0,0:1:10,10", 2.5, "25", nullptr},
        {"0,0:1:20, 20", 5, "25", nullptr},
        {"0,0:1:10, InF", 5, "0.00", nullptr},
        {"0,0:1:10,\tinf ", 5, "0.00", nullptr},
        {"0,0", 0, "100", nullptr},
        {"", 0, nullptr, "Simobject <B>: B: Malformed output string in integrator options"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputTimes);
        testsupport::ScratchDir dir("progress_end");
        // The registry and the options are handed over by address. They are declared before the
        // block, so they are destroyed after it.
        CKvSimMgr registry(nullptr);
        CIntegratorOptions options;
        options.outputTimes = c.outputTimes;
        registry.RegisterResource("CIntegratorOptions", &options);
        Built b("Sink/Progress", {{"OutputFile", dir.File("p.txt")}});
        b.creator.publishedResources["CKvSimMgr"] = &registry;
        try {
            b.object->FinalSetup(0.0, nullptr, &b.creator);
            // Set-up went through, so the case must expect a text. A failed ASSERT here ends the
            // whole test, not only this case.
            ASSERT_NE(c.text, nullptr) << "no error";
        } catch (const CExceptions& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()), c.error);
            // After an expected set-up error there is no end time and no file to check.
            continue;
        }
        b.object->OdeFcn(c.t, nullptr, nullptr, false);
        EXPECT_FALSE(std::filesystem::exists(dir.File("p.txt"))); // stages write nothing
        // The same call with the last argument true stands for a completed step and must write the
        // file.
        b.object->OdeFcn(c.t, nullptr, nullptr, true);
        EXPECT_EQ(testsupport::ReadFile(dir.File("p.txt")), c.text);
    }
}

TEST(ConsoleBar, FormatsTheBar) {
    struct Case {
        unsigned percent;
        double t;
        int hashes;
    };
    // The bar has 53 cells but is not simply filled in proportion: 97 % of 53 would be 51, yet the
    // bar is full by then. Full at 97 % and at 100 % means the count stops at 53.
    const Case cases[] = {{0, 0, 0}, {2, 0.1, 1}, {50, 5, 27}, {97, 9.7, 53}, {100, 10, 53}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        // The percentage is padded to three places, so the bar starts in the same column from 0 to
        // 100 %.
        char head[32];
        std::snprintf(head, sizeof head, "T:%.3f %3u%% [", c.t, c.percent);
        EXPECT_EQ(ConsoleProgressBar::FormatBar(c.percent, c.t),
                  head + std::string(static_cast<size_t>(c.hashes), '#') +
                      std::string(static_cast<size_t>(53 - c.hashes), ' ') + "]");
    }
    // Repeats the half-full bar with its head written out, so that the format does not rest on the
    // snprintf above alone.
    EXPECT_EQ(ConsoleProgressBar::FormatBar(50, 5),
              "T:5.000  50% [" + std::string(27, '#') + std::string(26, ' ') + "]");
}

// Whatever happens, std::cout ends up on the buffer it had before any bar, and no bar
// writes into a buffer that died with another bar.
TEST(ConsoleBar, GivesTheConsoleBackInAnyOrder) {
    // Ends the bars once in the order they were made and once in reverse, as the second is
    // destroyed first when the block closes.
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst);
        std::ostringstream console;
        std::streambuf* original = std::cout.rdbuf(console.rdbuf());
        {
            auto first = std::make_unique<ConsoleProgressBar>(10.0, "one");
            // The second bar starts while the first already holds std::cout, so the buffer it
            // finds is not the console's. If the first bar goes first, the second must not return
            // std::cout to that dead buffer.
            auto second = std::make_unique<ConsoleProgressBar>(10.0, "two");
            std::cout << "note";
            if (firstGoesFirst)
                first.reset();
            // This update must show the waiting "note" with its own time, 5.
            second->Update(5.0);
            // Only possible while the first bar still exists; it is updated here with the second
            // one still in place.
            if (!firstGoesFirst)
                first->Update(6.0);
        }
        std::cout << "|after";
        std::cout.rdbuf(original);
        const std::string text = console.str();
        EXPECT_NE(text.find("one\n"), std::string::npos);
        EXPECT_NE(text.find("two\n"), std::string::npos);
        EXPECT_NE(text.find("Message at time 5.000000: note"), std::string::npos) << text;
        // The newline shows that the bars closed their line before "after" was written, and
        // nothing comes behind it.
        EXPECT_EQ(text.substr(text.size() - 7), "\n|after");
    }
}

TEST(ConsoleBar, RestoresWhenAnErrorUnwindsAndRefusesUseAfterTerminate) {
    std::ostringstream console;
    std::streambuf* original = std::cout.rdbuf(console.rdbuf());
    try {
        // The bar lives inside the try block, so the throw destroys it before the handler is
        // entered.
        ConsoleProgressBar bar(4.0, "title");
        std::cout << "left over";
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(std::cout.rdbuf(), console.rdbuf());
    ConsoleProgressBar bar(4.0, "title");
    // Terminate gives the buffer back at once, while the bar object still exists; a later Update
    // or PrintMessage must throw.
    bar.Terminate();
    EXPECT_EQ(std::cout.rdbuf(), console.rdbuf());
    try {
        bar.Update(1.0);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Attempted to use progress bar after having terminated it");
    }
    EXPECT_THROW(bar.PrintMessage("x"), std::runtime_error);
    // Restored before the last check, so that a failure message goes to the real console and not
    // into the string. The time in that check is 0 because the first bar was never updated.
    std::cout.rdbuf(original);
    // Text captured but not yet shown is shown when the bar ends.
    EXPECT_NE(console.str().find("\rMessage at time 0.000000: left over"), std::string::npos)
        << console.str();
}

} // namespace
