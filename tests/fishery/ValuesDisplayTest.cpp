// The values display's lines: aligned templates, formatting with multipliers, smoothing,
// and its parameter and format errors.
#include "CExceptions.h"
#include "TestCreator.h"
#include "display/CValuesDisplay.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using basetest::TestCreator;
using basetest::TestPort;

namespace {

// Holds a display together with the creator it was built from. Member order matters: the creator
// is initialised before the display, whose constructor takes its address, and is destroyed after
// it.
struct Display {
    explicit Display(std::map<std::string, std::string> params)
        : creator("Show", std::move(params)),
          display(std::make_unique<CValuesDisplay>("Show", &creator)) {
        creator.EndConstruction();
    }
    // Connect gets a bare pointer, so the port is kept in `ports` for the life of the fixture.
    // Each port is a separate heap object, so its address stays valid when the vector grows. Ports
    // are indexed in feeding order, not by signal number.
    void Feed(const std::string& port, std::vector<double> values) {
        ports.push_back(std::make_unique<TestPort>(std::move(values)));
        creator.Connect(port, ports.back().get());
    }
    TestCreator creator;
    std::unique_ptr<CValuesDisplay> display;
    std::vector<std::unique_ptr<TestPort>> ports;
};

TEST(ValuesDisplay, LinesAlignAndFormatTheirValues) {
    Display d({{"DisplayBox", "0.1,0.1,0.3,0.2"},
               {"Signal1", "1,Speed,{:.2f},kn"},
               {"Signal2", "1,Heading,{:.2f},deg"},
               {"Signal3", "2,Pos,{:.1f}/{:.1f},m,0.5"},
               {"Signal5", "1,Skipped,{},x"}});
    // Prefixes are padded to the longest one plus two blanks: "Heading" has 7 characters, so the
    // values start at column 9, after "Speed" and 4 blanks or "Pos" and 6.
    EXPECT_EQ(d.display->LineTemplates(),
              (std::vector<std::string>{"Speed    {:.2f} kn\n", "Heading  {:.2f} deg\n",
                                        "Pos      {:.1f}/{:.1f} m\n"}));
    EXPECT_EQ(d.creator.inputs.count("In4"), 0u) << "counting stops at the first gap";
    d.Feed("In1", {3.14159});
    d.Feed("In2", {270});
    d.Feed("In3", {10, -3});
    // The factor 0.5 of Signal3 applies to each of its elements: 10 gives 5.0 and -3 gives -1.5.
    // Signals without a factor show their input as it is.
    EXPECT_EQ(d.display->FrameText(0, nullptr),
              "Speed    3.14 kn\nHeading  270.00 deg\nPos      5.0/-1.5 m\n");
}

// The first frame fills the moving average, so it shows the raw values; later frames
// show the mean of the last FilterFrames.
TEST(ValuesDisplay, FirstFrameRawThenSmoothed) {
    Display d({{"DisplayBox", "0,0,1,1"}, {"FilterFrames", "2"}, {"Signal1", "1,v,{:.1f},u"}});
    d.Feed("In1", {10});
    EXPECT_EQ(d.display->FrameText(0, nullptr), "v  10.0 u\n");
    // Changes the connected port in place, so the next frame reads the new value without
    // reconnecting.
    d.ports[0]->values[0] = 20;
    EXPECT_EQ(d.display->FrameText(0, nullptr), "v  15.0 u\n");
    d.ports[0]->values[0] = 40;
    // The window holds raw inputs: (20 + 40) / 2 = 30. Averaging with the previous result would
    // give (15 + 40) / 2 = 27.5. Time stays 0 throughout, so it is the calls that count as frames.
    EXPECT_EQ(d.display->FrameText(0, nullptr), "v  30.0 u\n");

    // A display without signals is valid and gives empty text, but it still needs its DisplayBox.
    Display empty(std::map<std::string, std::string>{{"DisplayBox", "0,0,1,1"}});
    EXPECT_EQ(empty.display->FrameText(0, nullptr), "");
}

TEST(ValuesDisplay, Errors) {
    struct Case {
        std::map<std::string, std::string> params;
        std::string message;
    };
    // A missing DisplayBox gives the same message as a short one. The signal cases lie just
    // outside the accepted four or five elements, with three and six.
    const Case cases[] = {
        {{{"DisplayBox", "0,0,1"}},
         "Simobject <Show>, Parameter <DisplayBox>: This parameter should have four elements: x "
         "and y position for upper left corner, width and height in ratio of screen size."},
        {{{"Signal1", "1,a,{},b"}},
         "Simobject <Show>, Parameter <DisplayBox>: This parameter should have four elements: x "
         "and y position for upper left corner, width and height in ratio of screen size."},
        {{{"DisplayBox", "0,0,1,1"}, {"Signal1", "1,a,{},b"}, {"Signal2", "1,a,{}"}},
         "Simobject <Show>, Parameter <Signal2>: This parameter should have elements: Signal "
         "size, prefix string, value format, suffix string (typically unit) and optionally a "
         "multiplier factor."},
        {{{"DisplayBox", "0,0,1,1"}, {"Signal1", "1,a,{},b,2,3"}},
         "Simobject <Show>, Parameter <Signal1>: This parameter should have elements: Signal "
         "size, prefix string, value format, suffix string (typically unit) and optionally a "
         "multiplier factor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TestCreator creator("Show", c.params);
        try {
            CValuesDisplay display("Show", &creator);
            // Reached only if the constructor returns; it records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }

    // A value format fmt rejects names the object, the signal and fmt's reason, while the
    // model is built.
    TestCreator creator(
        "Show", {{"DisplayBox", "0,0,1,1"}, {"Signal1", "1,a,{},b"}, {"Signal2", "1,b,{:q},c"}});
    try {
        CValuesDisplay display("Show", &creator);
        ADD_FAILURE() << "no error";
    } catch (const CExceptions& e) {
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix. The rest of the message is fmt's own wording, which the test leaves open.
        EXPECT_EQ(std::string(e.what()).rfind("Simobject <Show>, Parameter <Signal2>: the value "
                                              "format \"{:q}\" cannot be applied: ",
                                              0),
                  0u)
            << e.what();
    }
}

} // namespace
