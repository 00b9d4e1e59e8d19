/*
 * Drives an external link from both of its sides at once: as the host that sets and reads ports,
 * and as the model that registers and evaluates them. Most tests build the link on a TestCreator,
 * which records what the constructor registers and lets the test read a port as a model object
 * would. The names swap sides on the way: ports in outputPortNames are the host's inputs, and
 * those in inputPortNames are the host's outputs. A host read needs a time and states passed
 * through SetCurrentState first. The last test repeats this in a model built by the engine.
 */
#include "BlockTestSupport.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "IKvIntegrator.h"
#include "ModelStructure.h"
#include "ModelTest.h"
#include "StringUtils.h"
#include "system/ExternalLinkStandard.h"

#include <gtest/gtest.h>
#include <typeinfo>

using namespace basetest;
using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

// Two host inputs listed out of alphabetical order, so that an index taken from the sorted
// name map instead of the list shows.
Params TwoInputsOneOutput() {
    // The width of a host input follows from its initial values, so "thrust" gets 2 and "angle" 1,
    // while the width of "y" is stated by Size_y.
    return {{"outputPortNames", "thrust, angle"},
            {"Initial_thrust", "1,2"},
            {"Initial_angle", "5"},
            {"inputPortNames", "y"},
            {"Size_y", "2"}};
}

// Lets a test act as the host through link and as the model through creator, on the same ports.
struct Link {
    explicit Link(Params params) : creator("L", std::move(params)), link("L", &creator) {}
    // The values a model object reading the host input would see.
    std::vector<double> Seen(const std::string& port) { return creator.Read(link, port, 0.0); }

    // Must stay declared before link: members are constructed in declaration order, and the link
    // registers its ports with the creator while it is being constructed.
    TestCreator creator;
    ExternalLinkStandard link;
};

// A null read becomes an empty vector, so a missing value fails a comparison instead of crashing
// the test. For a non-null pointer, width must not exceed the port's width, as nothing here can
// check it.
std::vector<double> Values(const double* p, int width) {
    if (p == nullptr)
        return {};
    return std::vector<double>(p, p + width);
}

TEST(ExternalLinkStandard, BothKeysMakeTheLink) {
    for (const char* key : {"ExternalLinkStandard", "System/ExternalLinkStandard"}) {
        SCOPED_TRACE(key);
        Built built(key, TwoInputsOneOutput());
        // typeid compares the exact class of the object, where the cast below would also accept
        // another class derived from ExternalLink.
        EXPECT_EQ(typeid(ExternalLinkStandard), typeid(*built.object));
        EXPECT_NE(nullptr, dynamic_cast<ExternalLink*>(built.object.get()));
    }
}

TEST(ExternalLinkStandard, HostInputsStartAtTheirInitialValues) {
    Link l(TwoInputsOneOutput());
    // The host inputs are registered before the host output, each group in the order of its list.
    // Sorted by name, "angle" would come first and get index 0; here "thrust" must have 0 and
    // "angle" 1.
    const std::vector<std::string> order = {"out:thrust", "out:angle", "in:y"};
    EXPECT_EQ(order, l.creator.registrations);
    EXPECT_EQ(2, l.creator.outputs["thrust"].width);
    EXPECT_EQ(0, l.creator.outputs["thrust"].index);
    EXPECT_EQ(1, l.creator.outputs["angle"].width);
    EXPECT_EQ(1, l.creator.outputs["angle"].index);
    EXPECT_EQ(2, l.creator.inputs["y"].width);
    EXPECT_EQ((std::vector<double>{1, 2}), l.Seen("thrust"));
    EXPECT_EQ((std::vector<double>{5}), l.Seen("angle"));

    EXPECT_EQ((std::vector<std::string>{"thrust", "angle"}), l.link.ListInputPorts());
    EXPECT_EQ((std::vector<std::string>{"y"}), l.link.ListOutputPorts());
    EXPECT_EQ(2, l.link.InputWidth("thrust"));
    EXPECT_EQ(1, l.link.InputWidth("angle"));
    EXPECT_EQ(1, l.link.InputWidthByIndex(1));
    // With two inputs the valid indices are 0 and 1, so 2 and -1 are the nearest ones outside.
    // Width 0 is the answer for a port that is not there, and also for "y", which exists only on
    // the other side.
    EXPECT_EQ(0, l.link.InputWidthByIndex(2));
    EXPECT_EQ(0, l.link.InputWidthByIndex(-1));
    EXPECT_EQ(0, l.link.InputWidth("y"));
    EXPECT_EQ(0, l.link.InputWidth("nope"));
}

TEST(ExternalLinkStandard, CopyTakesValuesConnectFollowsTheHostArray) {
    Link l(TwoInputsOneOutput());
    double host[2] = {7, 8};
    ASSERT_TRUE(l.link.CopyInput("thrust", host));
    // Changes the array after the copy was taken: the port must still give 7, and the 70 appears
    // only once the same array is connected below.
    host[0] = 70;
    EXPECT_EQ((std::vector<double>{7, 8}), l.Seen("thrust"));

    ASSERT_TRUE(l.link.ConnectInput("thrust", host));
    EXPECT_EQ((std::vector<double>{70, 8}), l.Seen("thrust"));
    host[1] = 80;
    EXPECT_EQ((std::vector<double>{70, 80}), l.Seen("thrust"));

    // A copy ends the connection: the port reads its own buffer again.
    const double ones[2] = {1, 1};
    // Index 0 is "thrust", so the port goes from the connected {70, 80} to the copied {1, 1}, and
    // the -1 written to the host array next must not show.
    ASSERT_TRUE(l.link.CopyInputByIndex(0, ones));
    host[0] = -1;
    EXPECT_EQ((std::vector<double>{1, 1}), l.Seen("thrust"));

    double angle = 3;
    // The ByIndex and AtIndex forms are both used in this test, for connecting and for copying,
    // and must act alike. The port follows angle from 3 to 4, holds the copied 6 while angle
    // becomes 9, and gives 9 once connected again.
    ASSERT_TRUE(l.link.ConnectInputAtIndex(1, &angle));
    angle = 4;
    EXPECT_EQ((std::vector<double>{4}), l.Seen("angle"));
    const double six = 6;
    ASSERT_TRUE(l.link.CopyInputAtIndex(1, &six));
    angle = 9;
    EXPECT_EQ((std::vector<double>{6}), l.Seen("angle"));
    ASSERT_TRUE(l.link.ConnectInputByIndex(1, &angle));
    EXPECT_EQ((std::vector<double>{9}), l.Seen("angle"));
}

TEST(ExternalLinkStandard, InvalidSetsChangeNothing) {
    Link l(TwoInputsOneOutput());
    // Neither value occurs among the initial ones, so a set that was refused but still wrote or
    // connected something would show in the two reads at the end.
    const double v[2] = {-5, -6};
    EXPECT_FALSE(l.link.ConnectInputByIndex(2, v));
    EXPECT_FALSE(l.link.ConnectInputByIndex(-1, v));
    EXPECT_FALSE(l.link.ConnectInputAtIndex(2, v));
    EXPECT_FALSE(l.link.CopyInputByIndex(2, v));
    EXPECT_FALSE(l.link.CopyInputAtIndex(-1, v));
    EXPECT_FALSE(l.link.ConnectInput("nope", v));
    EXPECT_FALSE(l.link.CopyInput("nope", v));
    // "y" is a port the host reads, not one it sets.
    EXPECT_FALSE(l.link.ConnectInput("y", v));
    EXPECT_FALSE(l.link.CopyInput("y", v));
    // A null array is refused even for a valid port, both when connecting and when copying, so the
    // port keeps a buffer it can be read from.
    EXPECT_FALSE(l.link.ConnectInput("thrust", nullptr));
    EXPECT_FALSE(l.link.CopyInputByIndex(0, nullptr));
    EXPECT_EQ((std::vector<double>{1, 2}), l.Seen("thrust"));
    EXPECT_EQ((std::vector<double>{5}), l.Seen("angle"));
}

TEST(ExternalLinkStandard, ReadsEvaluateAtTheTimeAndStatesLastPassed) {
    Link l(TwoInputsOneOutput());
    // The port returns the time and the first state it was evaluated with, which makes the
    // arguments of a read visible in its result. The -1 marks a null state vector, and feed.reads
    // tells whether an evaluation took place at all.
    TestPort feed(2, [](double T, const double* X, double* out) {
        out[0] = T;
        out[1] = X != nullptr ? X[0] : -1.0;
    });
    l.creator.Connect("y", &feed);

    // Nothing has been passed yet: no value, and the feeding object is not evaluated on an
    // unset state vector.
    EXPECT_EQ(nullptr, l.link.ReadOutput("y"));
    EXPECT_EQ(nullptr, l.link.ReadOutputByIndex(0));
    EXPECT_EQ(0, feed.reads);

    const double x[1] = {4};
    l.link.SetCurrentState(2.5, x);
    EXPECT_EQ((std::vector<double>{2.5, 4}), Values(l.link.ReadOutput("y"), 2));
    // Only the time changes here, with the same state array as before. A result kept from the
    // previous read would still show 2.5.
    l.link.SetCurrentState(3.0, x);
    EXPECT_EQ((std::vector<double>{3.0, 4}), Values(l.link.ReadOutputByIndex(0), 2));
    // A model without states passes no state vector; that is still a state to read at.
    l.link.SetCurrentState(3.5, nullptr);
    EXPECT_EQ((std::vector<double>{3.5, -1}), Values(l.link.ReadOutput("y"), 2));

    // The failed reads below must be turned down before the feeding object is evaluated, so the
    // count may not move.
    const int before = feed.reads;
    EXPECT_EQ(nullptr, l.link.ReadOutputByIndex(1));
    EXPECT_EQ(nullptr, l.link.ReadOutputByIndex(-1));
    EXPECT_EQ(nullptr, l.link.ReadOutput("nope"));
    EXPECT_EQ(nullptr, l.link.ReadOutput("thrust"));
    EXPECT_EQ(before, feed.reads);

    EXPECT_EQ(0, l.link.FindOutputPort("y"));
    EXPECT_EQ(-1, l.link.FindOutputPort("nope"));
    EXPECT_EQ(-1, l.link.FindOutputPort("thrust"));
    EXPECT_EQ((std::vector<std::string>{"y"}), l.link.ListOutputPorts());
    EXPECT_EQ(2, l.link.OutputWidth("y"));
    EXPECT_EQ(2, l.link.OutputWidthByIndex(0));
    EXPECT_EQ(0, l.link.OutputWidthByIndex(1));
    EXPECT_EQ(0, l.link.OutputWidth("thrust"));
}

TEST(ExternalLinkStandard, NoPortsOfAKindIsNotedAndAnswersEmpty) {
    // Parameters that are absent and parameters that are given without naming a port must lead to
    // the same notes and the same empty answers.
    const Params kEmpty[] = {{}, {{"outputPortNames", ""}, {"inputPortNames", " "}}};
    for (const auto& params : kEmpty) {
        Link l(params);
        EXPECT_TRUE(l.creator.Logged(
            "Simobject <L>, Parameter <outputPortNames>: No external output ports defined"));
        EXPECT_TRUE(l.creator.Logged(
            "Simobject <L>, Parameter <inputPortNames>: No external input ports defined"));
        EXPECT_TRUE(l.creator.registrations.empty());
        // A state is passed first so that the null reads below can come only from the absence of
        // ports, not from a read made too early.
        l.link.SetCurrentState(1.0, nullptr);
        EXPECT_EQ(nullptr, l.link.ReadOutputByIndex(0));
        EXPECT_EQ(nullptr, l.link.ReadOutput("y"));
        EXPECT_EQ(0, l.link.OutputWidthByIndex(0));
        EXPECT_EQ(0, l.link.InputWidthByIndex(0));
        EXPECT_EQ(-1, l.link.FindOutputPort(""));
        const double v = 1;
        EXPECT_FALSE(l.link.ConnectInputByIndex(0, &v));
        EXPECT_FALSE(l.link.CopyInputByIndex(0, &v));
        EXPECT_TRUE(l.link.ListInputPorts().empty());
        EXPECT_TRUE(l.link.ListOutputPorts().empty());
    }
}

TEST(ExternalLinkStandard, ConstructionErrorsNameTheParameter) {
    struct Case {
        Params params;
        const char* error;
    };
    // Where two ports are listed, the first one is complete and the second is at fault, so the
    // message has to name the port that failed rather than the first in the list.
    const Case kCases[] = {
        {{{"inputPortNames", "y"}, {"Size_y", "0"}},
         "Simobject <B>, Parameter <Size_y>: Must be greater than zero"},
        {{{"inputPortNames", "a,y"}, {"Size_a", "1"}, {"Size_y", "-2"}},
         "Simobject <B>, Parameter <Size_y>: Must be greater than zero"},
        {{{"inputPortNames", "y"}}, "Simobject <B>, Parameter <Size_y>: requested but not found"},
        {{{"outputPortNames", "u,v"}, {"Initial_u", "1"}},
         "Simobject <B>, Parameter <Initial_v>: InitialValues must be specified"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(c.error, ConstructionError("System/ExternalLinkStandard", c.params));
    }
}

// In a model built by the engine but not yet handed a time and states (the simulation
// object alone never passes them), a read gives no value and the engine's log says why,
// once per link.
TEST(ExternalLinkInModel, ReadBeforeTheFirstStateIsReportedOnce) {
    ModelTest test("early_read");
    // The host input u starts at 3 and passes through the gain of -2 to y, so a valid read gives
    // -6.
    auto sim = test.Build(
        ModelXml("TOUTPUT=\"0,0:1:2,2\" STEPSIZE=\"0.25\"",
                 "<Lib LibName=\"base\" SimObject=\"ExternalLinkStandard\" Name=\"L\" "
                 "outputPortNames=\"u\" Initial_u=\"3\" inputPortNames=\"y\" Size_y=\"1\"/>"
                 "<Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"G\" Gain=\"-2\"/>",
                 "<Connection G.In=\"L.u\"/><Connection L.y=\"G.Out\"/>"));
    // static_cast does not check the type, so the resource name and the class must belong
    // together; the assertion below covers only a missing resource.
    auto* model = static_cast<ModelStructure*>(sim->GetRegistry()->GetResource("CModelStructure"));
    ASSERT_NE(nullptr, model);
    const auto links = model->GetExternalLinks();
    ASSERT_EQ(1u, links.size());
    ExternalLink* link = links[0];
    EXPECT_EQ("L", link->GetName());

    // Reads once by name and once by index: both give null, and together they may add only one
    // warning to the log.
    EXPECT_EQ(nullptr, link->ReadOutput("y"));
    EXPECT_EQ(nullptr, link->ReadOutputByIndex(0));
    const std::string note = "Simobject <L>: the port <y> was read before the simulation took "
                             "its first step; no value is given until Simulate or "
                             "PerformSingleStep has run.";
    // The log wraps long lines; compare without the white space.
    const std::string log = RemoveWhitespace(test.Log());
    // The prefix is part of the searched text, so the note must have been logged as a warning and
    // not at another level.
    const std::string warning =
        RemoveWhitespace(CPrintDuringExec::Prefix(LogLevel::kWarning) + note);
    const size_t first = log.find(warning);
    ASSERT_NE(std::string::npos, first) << test.Log();
    // Searching from one character past the first hit finds a second copy of the warning if there
    // is one.
    EXPECT_EQ(std::string::npos, log.find(warning, first + 1)) << test.Log();

    ASSERT_EQ(StepResult::kRunning, sim->PerformSingleStep());
    // The step does not hand its time and states to the link, so the test does what a host layer
    // has to do after a step, before it reads y.
    link->SetCurrentState(sim->GetTime(), sim->GetIntegrator()->GetStates());
    model->ResetPorts();
    EXPECT_EQ((std::vector<double>{-6}), Values(link->ReadOutput("y"), 1));
}

} // namespace
