/*
 * Drives a SimObjectOrganizer through the calls that simulation objects make on it and checks the
 * returned values, the tables, the exceptions and the console text. The fixture joins a captured
 * console, a logger, a registry and an organizer; BeginObject then sets the name and the
 * parameters on which the following calls act. The getters and registrations are tried in the
 * construction phase, and the later tests move on through EndConstructionPhase and
 * PublishSharedResources, in that order. Messages are mostly compared word for word, so a changed
 * text in the organizer needs the same change here.
 */
#include "CExceptions.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "SimObject.h"
#include "SimObjectOrganizer.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using Parameters = std::map<std::string, std::string>;

// Supplies member functions of the three shapes that can be registered: plain output, indexed
// output and common computation. The tests compare the stored function pointers with these and
// read no signal, so null results are enough.
class Probe : public SimObject {
public:
    Probe() : SimObject("probe") {}
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    const double* Out(double, const double*) { return nullptr; }
    const double* Indexed(double, const double*, int) { return nullptr; }
    void Shared(double, const double*) {}
};

// The console echo of the logger, with the line breaks of its wrapping taken out again.
std::string Unwrapped(std::string text) {
    // Only twelve blanks are taken out with the line break, so a further blank stays in the text
    // as the space between two words. The break between two messages is kept, because the next
    // line starts with its level and not with blanks.
    const std::string continuation = "\n" + std::string(12, ' ');
    // Searches from the start again after each removal. The loop ends because every pass makes the
    // text shorter.
    for (size_t at; (at = text.find(continuation)) != std::string::npos;)
        text.erase(at, continuation.size());
    return text;
}

// Turns an expected exception into a string, so that a test can compare its text in one line. An
// action that does not throw gives "(no error)", which differs from the expected messages and
// fails the comparison. Exceptions of another type are not caught here and fail the test on their
// own.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The console capture is there before the logger exists and outlives it, and the logger and the
// registry exist before the organizer receives their addresses.
class Organizer : public ::testing::Test {
protected:
    Organizer()
        : logger(0, 4, "", nullptr), registry(&logger), organizer(&registry, &logger, "the text") {
        // Gives every test a current object without parameters, so a test may register or publish
        // without calling Speak first.
        organizer.BeginObject("obj", {});
    }
    // Makes the named object the one that speaks. Its parameters replace those of the object
    // before, so a loop can call this once per case on the same organizer.
    void Speak(const std::string& name, Parameters parameters) {
        organizer.BeginObject(name, std::move(parameters));
    }
    // Returns all text since the fixture was built, as reading it does not empty the capture. A
    // search in it therefore shows that a line was written at some point in the test.
    std::string Console() const { return Unwrapped(console.Text()); }

    // Kept apart from Console() because one test needs the raw text with its wrapping.
    testsupport::CoutCapture console;
    CPrintDuringExec logger;
    CKvSimMgr registry;
    SimObjectOrganizer organizer;
};

// Runs each text through the plain getter and the one with a default. Both must return true and
// give the same value, since the parameter is present.
TEST_F(Organizer, ScalarGettersReadTheirTexts) {
    struct DoubleCase {
        const char* text;
        double value;
    };
    // Blanks around a number, a leading plus sign and either case of the exponent letter or of
    // "inf" are accepted.
    const DoubleCase kDoubles[] = {{"2.5", 2.5},      {" -1e-3", -1e-3},
                                   {"4E2 ", 400.0},   {"+7", 7.0},
                                   {"inf", HUGE_VAL}, {"-Inf", -HUGE_VAL}, // a limit may mean them
                                   {"1e-300", 1e-300}};
    for (const auto& c : kDoubles) {
        SCOPED_TRACE(c.text);
        Speak("obj", {{"P", c.text}});
        // No case expects -99, so a getter that returned true without writing its output would be
        // noticed. The default of 1.0 below is likewise not among the expected values, which shows
        // that it was not used.
        double out = -99.0;
        EXPECT_TRUE(organizer.GetDouble("P", &out));
        EXPECT_DOUBLE_EQ(out, c.value);
        out = -99.0;
        EXPECT_TRUE(organizer.GetDoubleDefault("P", &out, 1.0));
        EXPECT_DOUBLE_EQ(out, c.value);
    }
    struct IntCase {
        const char* text;
        int value;
    };
    // Integers are read as real numbers and cut towards zero: "3.9" gives 3 where rounding would
    // give 4, and "-0.5" gives 0 where rounding down would give -1.
    const IntCase kInts[] = {{"3", 3}, {"-2", -2}, {"3.9", 3}, {" 12 ", 12}, {"-0.5", 0}};
    for (const auto& c : kInts) {
        SCOPED_TRACE(c.text);
        Speak("obj", {{"P", c.text}});
        int out = -99;
        EXPECT_TRUE(organizer.GetInt("P", &out));
        EXPECT_EQ(out, c.value);
        out = -99;
        EXPECT_TRUE(organizer.GetIntDefault("P", &out, 1));
        EXPECT_EQ(out, c.value);
    }
    struct BoolCase {
        const char* text;
        bool value;
    };
    // Words count as true only if they spell "true" in some mix of cases, so "yes" is false and
    // not an error. For numbers, 0.6 is true and 0.4 is false: a test for nonzero would make 0.4
    // true, and cutting to an integer would make 0.6 false.
    const BoolCase kBools[] = {{"1", true},      {"0", false},   {"true", true},
                               {"  TRUE", true}, {"True", true}, {"0.6", true},
                               {"0.4", false},   {"yes", false}, {"false", false}};
    for (const auto& c : kBools) {
        SCOPED_TRACE(c.text);
        Speak("obj", {{"P", c.text}});
        // Starts from the opposite of the expected value, as a bool has no third value that could
        // show a missing write. The default passed below is the opposite for the same reason.
        bool out = !c.value;
        EXPECT_TRUE(organizer.GetBool("P", &out));
        EXPECT_EQ(out, c.value);
        out = !c.value;
        EXPECT_TRUE(organizer.GetBoolDefault("P", &out, !c.value));
        EXPECT_EQ(out, c.value);
    }
}

// Covers how the number of elements follows from the commas, and how the string getters differ
// from each other in their treatment of blanks and empty elements.
TEST_F(Organizer, ArrayAndStringGettersSplitAtCommas) {
    Speak("obj", {{"D", "1, 2,3.5"},
                  {"Trailing", "1,2,"},
                  {"I", "4, -5"},
                  {"B", "1,false, true"},
                  {"S", " a b "},
                  {"L", " a , b,c ,"},
                  {"Empty", ""}});
    // The null pointer means that there are no defaults, which is allowed here because the
    // parameter is present and the defaults are not needed.
    double d[3] = {0, 0, 0};
    EXPECT_TRUE(organizer.GetDoubleArray("D", d, 3, nullptr));
    EXPECT_EQ(std::vector<double>(d, d + 3), (std::vector<double>{1.0, 2.0, 3.5}));
    // Three elements by the commas, two numbers in them: the third keeps its value.
    double t[3] = {0, 0, 9};
    EXPECT_TRUE(organizer.GetDoubleArray("Trailing", t, 3, nullptr));
    EXPECT_EQ(std::vector<double>(t, t + 3), (std::vector<double>{1.0, 2.0, 9.0}));
    int i[2] = {0, 0};
    EXPECT_TRUE(organizer.GetIntArray("I", i, 2, nullptr));
    EXPECT_EQ(i[0], 4);
    EXPECT_EQ(i[1], -5);
    // Each element starts as the opposite of what is expected, so all three must have been
    // written.
    bool b[3] = {false, true, false};
    EXPECT_TRUE(organizer.GetBoolArray("B", b, 3, nullptr));
    EXPECT_TRUE(b[0]);
    EXPECT_FALSE(b[1]);
    EXPECT_TRUE(b[2]);

    std::string s;
    EXPECT_TRUE(organizer.GetString("S", &s));
    // A single string keeps its blanks, while the elements of a string array below are trimmed.
    EXPECT_EQ(s, " a b ");
    // The old element must be gone afterwards: the getter replaces the list and does not append to
    // it. The text " a , b,c ," ends in a comma, and the empty element behind it is dropped, which
    // leaves three strings.
    std::vector<std::string> list = {"old"};
    EXPECT_TRUE(organizer.GetStringArray("L", &list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(organizer.GetStringArray("Empty", &list));
    EXPECT_TRUE(list.empty());

    // The size is the number of commas plus one, whatever stands between them: "" has no comma and
    // gives 1, "1,2," has two and gives 3. Only an absent parameter gives 0. The size of "Empty"
    // is thus 1 although its string list above is empty.
    EXPECT_EQ(organizer.GetParameterSize("Empty"), 1);
    EXPECT_EQ(organizer.GetParameterSize("Trailing"), 3);
    EXPECT_EQ(organizer.GetParameterSize("Absent"), 0);
    EXPECT_NE(Console().find("Debug:       SimObject <obj>, Parameter <Trailing>: found with "
                             "size:3\n"),
              std::string::npos);
    EXPECT_NE(Console().find("Debug:       SimObject <obj>, Parameter <Absent>: not found\n"),
              std::string::npos);
}

// A getter that falls back to its default returns false but still writes the output, so false is
// not a failure. The line in the log tells the user which value was taken.
TEST_F(Organizer, DefaultsAreUsedAndAnnouncedForAbsentParameters) {
    Speak("obj", {});
    const std::string prefix = "Info:        Simobject <obj>, Parameter <P>: requested but not "
                               "found. ";
    // Starts as true so that the default of false has to be written to pass.
    bool b = true;
    EXPECT_FALSE(organizer.GetBoolDefault("P", &b, false));
    EXPECT_FALSE(b);
    EXPECT_NE(Console().find(prefix + "using supplied default value of 'false'\n"),
              std::string::npos);
    int i = 0;
    EXPECT_FALSE(organizer.GetIntDefault("P", &i, -7));
    EXPECT_EQ(i, -7);
    EXPECT_NE(Console().find(prefix + "using supplied default value of '-7'\n"), std::string::npos);
    double d = 0;
    // The two defaults pin the number format of the message: 0.00001 is written as 1E-05, with a
    // capital letter and two digits in the exponent, and 0.1 stays 0.1 without trailing digits.
    EXPECT_FALSE(organizer.GetDoubleDefault("P", &d, 0.00001));
    EXPECT_EQ(d, 0.00001);
    EXPECT_NE(Console().find(prefix + "using supplied default value of '1E-05'\n"),
              std::string::npos);
    EXPECT_FALSE(organizer.GetDoubleDefault("P", &d, 0.1));
    EXPECT_NE(Console().find(prefix + "using supplied default value of '0.1'\n"),
              std::string::npos);
    std::string s;
    EXPECT_FALSE(organizer.GetStringDefault("P", &s, "north"));
    EXPECT_EQ(s, "north");
    EXPECT_NE(Console().find(prefix + "using supplied default value of 'north'\n"),
              std::string::npos);

    // The array getters take their defaults through a pointer. The checks look at the last
    // element, which is right only if the copy ran over the full width. Their message does not
    // list the values, and it begins with a capital letter, unlike the one of the scalar getters.
    const double dd[2] = {1.5, 2.5};
    double da[2] = {0, 0};
    EXPECT_FALSE(organizer.GetDoubleArray("P", da, 2, dd));
    EXPECT_EQ(da[1], 2.5);
    const int id[2] = {3, 4};
    int ia[2] = {0, 0};
    EXPECT_FALSE(organizer.GetIntArray("P", ia, 2, id));
    EXPECT_EQ(ia[1], 4);
    const bool bd[1] = {true};
    bool ba[1] = {false};
    EXPECT_FALSE(organizer.GetBoolArray("P", ba, 1, bd));
    EXPECT_TRUE(ba[0]);
    EXPECT_NE(Console().find(prefix + "Using supplied default values\n"), std::string::npos);
}

// Each error must arrive twice with the same text: as an exception for the caller and as an error
// line in the log.
TEST_F(Organizer, ParameterErrorsNameObjectAndParameter) {
    struct Case {
        const char* value; // nullptr: the parameter is absent
        std::function<void(SimObjectOrganizer&)> call;
        const char* message;
    };
    // Shared outputs for the calls below. The lambdas hold references to them, so they have to be
    // declared in this scope, outside the table.
    double d[2];
    int i[2];
    bool b[2];
    std::string s;
    std::vector<std::string> list;
    const double defaults[2] = {0, 0};
    // The cases fall into four groups: wrong element counts, sizes below 1, absent parameters
    // without a default, and unreadable text. A size of 0 raises even though defaults are given,
    // and a default does not rescue a parameter that is present but unreadable, as "" shows with
    // GetIntDefault. In the list cases, elements are counted from 1 and quoted without blanks: "1,
    // 2x" reports element 2 as '2x'. If no element can be read, as in "x,y", the whole value is
    // reported instead.
    const Case kCases[] = {
        {"1,2", [&](SimObjectOrganizer& o) { o.GetDouble("P", d); },
         "requested number of elements was:1. real number:2"},
        {"1,2,3", [&](SimObjectOrganizer& o) { o.GetIntArray("P", i, 2, nullptr); },
         "requested number of elements was:2. real number:3"},
        {nullptr, [&](SimObjectOrganizer& o) { o.GetDoubleArray("P", d, 0, defaults); },
         "requested parameter of size:0"},
        {"1", [&](SimObjectOrganizer& o) { o.GetBoolArray("P", b, -1, nullptr); },
         "requested parameter of size:-1"},
        {nullptr, [&](SimObjectOrganizer& o) { o.GetDouble("P", d); }, "requested but not found"},
        {nullptr, [&](SimObjectOrganizer& o) { o.GetInt("P", i); }, "requested but not found"},
        {nullptr, [&](SimObjectOrganizer& o) { o.GetBool("P", b); }, "requested but not found"},
        {nullptr, [&](SimObjectOrganizer& o) { o.GetDoubleArray("P", d, 2, nullptr); },
         "requested but not found"},
        {nullptr, [&](SimObjectOrganizer& o) { o.GetString("P", &s); }, "requested but not found"},
        {nullptr, [&](SimObjectOrganizer& o) { o.GetStringArray("P", &list); },
         "requested but not found"},
        // A value in which nothing can be read must not leave the output unset.
        {"yes", [&](SimObjectOrganizer& o) { o.GetDouble("P", d); },
         "the value 'yes' holds no number"},
        {"", [&](SimObjectOrganizer& o) { o.GetIntDefault("P", i, 3); },
         "the value '' holds no number"},
        {" , ", [&](SimObjectOrganizer& o) { o.GetDoubleArray("P", d, 2, defaults); },
         "the value ' , ' holds no number"},
        {"x,y", [&](SimObjectOrganizer& o) { o.GetIntArray("P", i, 2, nullptr); },
         "the value 'x,y' holds no number"},
        {" ", [&](SimObjectOrganizer& o) { o.GetBool("P", b); },
         "the value ' ' holds no boolean value"},
        // Read whole: trailing text, "nan" and a bad element of a list are errors, and never
        // a number read in part or a list whose later elements move up.
        {"3.5 m", [&](SimObjectOrganizer& o) { o.GetDouble("P", d); },
         "the value '3.5 m' is not a number"},
        {"1e999x", [&](SimObjectOrganizer& o) { o.GetDoubleDefault("P", d, 1.0); },
         "the value '1e999x' is not a number"},
        {"nan", [&](SimObjectOrganizer& o) { o.GetDouble("P", d); },
         "the value 'nan' holds no number"},
        {"nan,0.5", [&](SimObjectOrganizer& o) { o.GetDoubleArray("P", d, 2, nullptr); },
         "element 1 of the value 'nan,0.5' is not a number: 'nan'"},
        {"1, 2x", [&](SimObjectOrganizer& o) { o.GetIntArray("P", i, 2, nullptr); },
         "element 2 of the value '1, 2x' is not a number: '2x'"},
        {"-inf", [&](SimObjectOrganizer& o) { o.GetInt("P", i); },
         "the value '-inf' holds no number"},
        {"7,0x10", [&](SimObjectOrganizer& o) { o.GetIntArray("P", i, 2, nullptr); },
         "element 2 of the value '7,0x10' is not a number: '0x10'"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        Parameters parameters;
        // Tells an absent parameter from one with an empty text; the two lead to different
        // messages.
        if (c.value != nullptr)
            parameters["P"] = c.value;
        Speak("blk", parameters);
        const std::string expected = std::string("Simobject <blk>, Parameter <P>: ") + c.message;
        // The lambda catches the organizer by reference, so the call acts on the object and the
        // parameters that Speak has just set.
        EXPECT_EQ(ErrorOf([&] { c.call(organizer); }), expected);
        EXPECT_NE(Console().find("ERROR!       " + expected + "\n"), std::string::npos);
    }
}

// The organizer adds the name of the current object to what the caller passes, and the name of the
// parameter where one is given.
TEST_F(Organizer, LoggingCarriesTheSpeakingObject) {
    Speak("g1", {});
    EXPECT_EQ(ErrorOf([&] { organizer.RaiseError("boom"); }), "Simobject <g1>: boom");
    EXPECT_EQ(ErrorOf([&] { organizer.RaiseParameterError("K", "bad"); }),
              "Simobject <g1>, Parameter <K>: bad");
    organizer.Info("i");
    organizer.ParameterInfo("K", "pi");
    organizer.Debug("d");
    organizer.ParameterDebug("K", "pd");
    const std::string text = Console();
    // The spelling is part of the check: the debug line for a parameter says "SimObject", the
    // other five say "Simobject".
    for (const char* line :
         {"ERROR!       Simobject <g1>: boom\n",
          "ERROR!       Simobject <g1>, Parameter <K>: bad\n", "Info:        Simobject <g1>: i\n",
          "Info:        Simobject <g1>, Parameter <K>: pi\n", "Debug:       Simobject <g1>: d\n",
          "Debug:       SimObject <g1>, Parameter <K>: pd\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(organizer.GetOrganizerString(), "the text");
}

// If parameters were merged instead, "K" of the first object would still be found while the second
// one speaks.
TEST_F(Organizer, BeginObjectReplacesTheParameters) {
    Speak("a", {{"K", "1"}});
    Speak("b", {{"M", "2"}});
    EXPECT_EQ(organizer.GetParameterSize("K"), 0);
    EXPECT_EQ(organizer.GetParameterSize("M"), 1);
    EXPECT_EQ(organizer.GetCurrentObjectName(), "b");
}

// Registers ports, states and common computations for two objects and then reads the records back
// by object name and port or state name.
TEST_F(Organizer, RegistrationFillsTheTables) {
    ISignalPort* in1 = nullptr;
    ISignalPort* in2 = nullptr;
    ICommonComputation* shared = nullptr;
    double initial[3] = {1.0, 2.0, 3.0};
    Speak("a", {});
    // The return value is the index of the first element in the state vector of the whole model.
    // Three elements for "a" take the indices 0 to 2, so the state of "b" starts at 3 and the
    // total is 5.
    EXPECT_EQ(organizer.RegisterState("pos", 3, initial), 0);
    organizer.RegisterOutputPort("Out", 2, AsOutputFn(&Probe::Out));
    organizer.RegisterIndexedOutputPort("Out2", 4, AsIndexedOutputFn(&Probe::Indexed), 1);
    // An input may have the same name as an output of the same object, because the two kinds are
    // kept in separate tables.
    organizer.RegisterInputPort("Out", 2, &in1);
    organizer.RegisterCommonComputation(AsCommonFn(&Probe::Shared), &shared);
    Speak("b", {});
    EXPECT_EQ(organizer.RegisterState("vel", 2, nullptr), 3);
    // A width of 0 is accepted; only negative sizes are refused.
    organizer.RegisterInputPort("In", 0, &in2);
    // The same function and slot may be registered again by another object. Both entries are kept,
    // in the order of registration.
    organizer.RegisterCommonComputation(AsCommonFn(&Probe::Shared), &shared);
    initial[0] = 99.0; // the organizer keeps a copy

    EXPECT_EQ(organizer.GetTotalStateCount(), 5);
    const StateRecord& pos = organizer.GetStateTable().at("a").at("pos");
    EXPECT_EQ(pos.initialValues, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(pos.count, 3);
    const StateRecord& vel = organizer.GetStateTable().at("b").at("vel");
    // A state registered with a null pointer has no initial values, which is recorded as an empty
    // vector and not as zeros.
    EXPECT_TRUE(vel.initialValues.empty());
    EXPECT_EQ(vel.firstIndex, 3);

    const OutputPortRecord& out = organizer.GetOutputPortTable().at("a").at("Out");
    EXPECT_EQ(out.fn, AsOutputFn(&Probe::Out));
    // An output record holds either a plain or an indexed function, and the other pointer is null.
    // Code that reads the table can choose the call by that.
    EXPECT_EQ(out.indexedFn, nullptr);
    EXPECT_EQ(out.width, 2);
    const OutputPortRecord& out2 = organizer.GetOutputPortTable().at("a").at("Out2");
    EXPECT_EQ(out2.fn, nullptr);
    EXPECT_EQ(out2.indexedFn, AsIndexedOutputFn(&Probe::Indexed));
    EXPECT_EQ(out2.width, 4);
    EXPECT_EQ(out2.index, 1);
    const InputPortRecord& input = organizer.GetInputPortTable().at("a").at("Out");
    // The record keeps the address of the object's own port pointer, so that it can be filled in
    // later. The port counts as unconnected until then.
    EXPECT_EQ(input.slot, &in1);
    EXPECT_EQ(input.width, 2);
    EXPECT_FALSE(input.connected);
    EXPECT_EQ(organizer.GetInputPortTable().at("b").at("In").slot, &in2);

    const auto computations = organizer.GetCommonComputations();
    // An assertion that stops the test, because the lines below index into the vector.
    ASSERT_EQ(computations.size(), 2u);
    EXPECT_EQ(computations[0].objectName, "a");
    EXPECT_EQ(computations[1].objectName, "b");
    EXPECT_EQ(computations[1].slot, &shared);

    const std::string text = Console();
    for (const char* line : {"Info:        Simobject <a>: Registered the state port <pos> with "
                             "size 3\n",
                             "Info:        Simobject <a>: Registered the output port <Out> with "
                             "size 2\n",
                             "Info:        Simobject <a>: Registered the indexed output port "
                             "<Out2> with size 4 and index: 1\n",
                             "Info:        Simobject <a>: Registered the input port <Out> with "
                             "size 2\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

// Sets up one valid output, input and state, then tries registrations that must be refused. What
// counts is also that nothing of a refused call remains.
TEST_F(Organizer, FaultyRegistrationsRaiseAndLeaveTheTables) {
    ISignalPort* slot = nullptr;
    Speak("a", {});
    organizer.RegisterOutputPort("Out", 1, AsOutputFn(&Probe::Out));
    organizer.RegisterInputPort("In", 1, &slot);
    organizer.RegisterState("s", 1, nullptr);
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case kCases[] = {
        {[&] {
             // Plain and indexed outputs share one set of names, so an indexed port cannot take
             // the name of a plain one.
             organizer.RegisterIndexedOutputPort("Out", 1, AsIndexedOutputFn(&Probe::Indexed), 0);
         },
         "The Simobject tried to register the output port <Out> twice."},
        {[&] { organizer.RegisterOutputPort("Out", 1, AsOutputFn(&Probe::Out)); },
         "The Simobject tried to register the output port <Out> twice."},
        {[&] { organizer.RegisterOutputPort("Null", 1, nullptr); },
         "The SimObject tried to register a NULL output port"},
        {[&] { organizer.RegisterInputPort("In", 1, &slot); },
         "The Simobject tried to register the input port <In> twice."},
        {[&] { organizer.RegisterState("s", 2, nullptr); },
         "The Simobject tried to register the state <s> twice."},
        {[&] { organizer.RegisterOutputPort("Neg", -1, AsOutputFn(&Probe::Out)); },
         "The SimObject tried to register the output port <Neg> with the negative size -1"},
        {[&] {
             organizer.RegisterIndexedOutputPort("Neg", -2, AsIndexedOutputFn(&Probe::Indexed), 0);
         },
         "The SimObject tried to register the output port <Neg> with the negative size -2"},
        {[&] { organizer.RegisterInputPort("Neg", -3, &slot); },
         "The SimObject tried to register the input port <Neg> with the negative size -3"},
        {[&] { organizer.RegisterState("neg", -4, nullptr); },
         "The SimObject tried to register the state <neg> with the negative size -4"},
    };
    // All cases run on the same organizer, so an entry left behind by one of them would show in
    // the sizes checked after the loop.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ErrorOf(c.call), std::string("Simobject <a>: ") + c.message);
    }
    EXPECT_EQ(organizer.GetOutputPortTable().at("a").size(), 1u);
    EXPECT_EQ(organizer.GetInputPortTable().at("a").size(), 1u);
    EXPECT_EQ(organizer.GetStateTable().at("a").size(), 1u);
    // The refused states asked for 2 and -4 elements. Either one, if added before its check, would
    // have changed the total of 1 and shifted the indices of later states.
    EXPECT_EQ(organizer.GetTotalStateCount(), 1);
}

// Walks through the phases. Ports, states, computations and resources can be registered only
// before EndConstructionPhase, and unfinished outputs can be reported only between that call and
// PublishSharedResources.
TEST_F(Organizer, RegistrationIsOpenOnlyDuringConstruction) {
    ISignalPort* slot = nullptr;
    ICommonComputation* computation = nullptr;
    int resource = 0;
    Speak("late", {});
    EXPECT_EQ(ErrorOf([&] { organizer.ReportUnfinishedOutputPort("Out"); }),
              "Simobject <late>: The Simobject reported an unfinished output port outside "
              "InitialConditionSetup.");
    organizer.EndConstructionPhase();
    const std::string prefix = "Simobject <late>: ";
    EXPECT_EQ(ErrorOf([&] { organizer.RegisterOutputPort("O", 1, AsOutputFn(&Probe::Out)); }),
              prefix + "The SimObject tried to register output ports outside of it's constructor");
    EXPECT_EQ(ErrorOf([&] {
                  organizer.RegisterIndexedOutputPort("O", 1, AsIndexedOutputFn(&Probe::Indexed),
                                                      0);
              }),
              prefix + "The SimObject tried to register output ports outside of it's constructor");
    EXPECT_EQ(ErrorOf([&] { organizer.RegisterInputPort("I", 1, &slot); }),
              prefix + "The SimObject tried to register input ports outside of it's constructor");
    EXPECT_EQ(ErrorOf([&] { organizer.RegisterState("s", 1, nullptr); }),
              prefix + "The SimObject tried to register states outside of it's constructor");
    // This message and the next carry the object's name in their own sentence, so the common
    // prefix is not expected in front of them.
    EXPECT_EQ(ErrorOf([&] {
                  organizer.RegisterCommonComputation(AsCommonFn(&Probe::Shared), &computation);
              }),
              "The simobject <late> tried to register a common calculation outside of it's "
              "constructor.");
    EXPECT_EQ(ErrorOf([&] { organizer.SetSharedResource("R", &resource); }),
              "The simobject <late> tried to register a shared resource outside of it's "
              "constructor.");
    // The refused calls must not even leave an empty entry for "late" in the table of outputs.
    EXPECT_TRUE(organizer.GetOutputPortTable().empty());
    EXPECT_TRUE(organizer.GetCommonComputations().empty());

    // The names are gathered in a set: "Out" reported twice is held once, and the order of the
    // reports is lost. Clearing it lets the caller start another round in the same phase.
    organizer.ReportUnfinishedOutputPort("Out");
    organizer.ReportUnfinishedOutputPort("Out");
    organizer.ReportUnfinishedOutputPort("Aux");
    EXPECT_EQ(organizer.GetUnfinishedOutputPorts(), (std::set<std::string>{"Aux", "Out"}));
    organizer.ClearUnfinishedOutputPorts();
    EXPECT_TRUE(organizer.GetUnfinishedOutputPorts().empty());

    // Works without any shared resource and still ends the phase, so both kinds of call are
    // refused from here on.
    organizer.PublishSharedResources();
    EXPECT_EQ(ErrorOf([&] { organizer.ReportUnfinishedOutputPort("Out"); }),
              prefix + "The Simobject reported an unfinished output port outside "
                       "InitialConditionSetup.");
    EXPECT_EQ(ErrorOf([&] { organizer.RegisterState("s", 1, nullptr); }),
              prefix + "The SimObject tried to register states outside of it's constructor");
}

// Two objects offer a resource under one name. That is allowed with a warning, and the last
// pointer wins once the resources are published.
TEST_F(Organizer, SharedResourcesArePublishedOnce) {
    int first = 1, second = 2;
    Speak("a", {});
    organizer.SetSharedResource("Field", &first);
    Speak("b", {});
    organizer.SetSharedResource("Field", &second);
    EXPECT_EQ(ErrorOf([&] { organizer.SetSharedResource("Null", nullptr); }),
              "The simobject <b> tried to register a null-pointer as the shared resource Null");
    // Not visible before publication, only reported at the level asked for.
    EXPECT_EQ(organizer.GetSharedResource("Field", 2), nullptr);
    const std::string missing = "The simobject <b> tried to access a shared resource Field which "
                                "is unset or set to a null pointer";
    // Of the levels tried here, only 1 raises. The others write the message and return null, even
    // level 0, so the caller has to check the result.
    EXPECT_EQ(ErrorOf([&] { organizer.GetSharedResource("Field", 1); }), missing);
    EXPECT_EQ(organizer.GetSharedResource("Field", 0), nullptr);
    EXPECT_EQ(organizer.GetSharedResource("Field", 9), nullptr);
    EXPECT_EQ(organizer.GetSharedResource("Field", -1), nullptr);
    const std::string text = Console();
    EXPECT_NE(text.find("Warning!     multiple resources registered with the name <Field. Last "
                        "registered value will be used.\n"),
              std::string::npos);
    // The first and the last match are at the same place, so the warning was written exactly once.
    EXPECT_EQ(text.find("multiple resources"), text.rfind("multiple resources"));
    for (const char* level : {"Warning!     ", "ERROR!       ", "FATAL ERROR! "})
        EXPECT_NE(text.find(level + missing + "\n"), std::string::npos) << level;
    // Levels the logger does not know are taken as debug lines.
    EXPECT_NE(text.find("Debug:       " + missing + "\n"), std::string::npos);
    // Looks in the raw text for the message behind a blank column, where the name of the level
    // belongs. Unwrapping could hide such a line.
    EXPECT_EQ(console.Text().find("             The simobject <b>"), std::string::npos);

    organizer.EndConstructionPhase();
    organizer.PublishSharedResources();
    EXPECT_EQ(organizer.GetPhase(), SimObjectOrganizer::kPublishedPhase);
    // After publication the lookup gives the pointer itself, the same one that the registry holds
    // under this name.
    EXPECT_EQ(organizer.GetSharedResource("Field", 1), &second);
    EXPECT_EQ(registry.GetResource("Field"), &second);
    // The registry is found under its own name although no object here registered it.
    EXPECT_EQ(organizer.GetSharedResource("CKvSimMgr", 1), &registry);
}

// The typed lookups of model code: one the object can do without is null, after the engine's
// note at the level asked for (Info unless said); one it needs raises its own text as the
// object's error after the note at Info; a published one is the registrant's pointer.
TEST_F(Organizer, TypedSharedResourceLookups) {
    int field = 7;
    Speak("a", {});
    // The calls go through the interface that objects receive in their constructors.
    ISimObjectCreator& creator = organizer;
    EXPECT_EQ(creator.FindSharedResource<int>("Field"), nullptr);
    EXPECT_EQ(creator.FindSharedResource<int>("Field", LogLevel::kDebug), nullptr);
    EXPECT_EQ(ErrorOf([&] { creator.RequireSharedResource<int>("Field", "no field to read"); }),
              "Simobject <a>: no field to read");
    const std::string missing = "The simobject <a> tried to access a shared resource Field which "
                                "is unset or set to a null pointer\n";
    // Compares the whole console text, so no further line may appear. The first two lines come
    // from the two optional lookups, the third and fourth from the required one.
    EXPECT_EQ(Console(), "Info:        " + missing + "Debug:       " + missing + "Info:        " +
                             missing + "ERROR!       Simobject <a>: no field to read\n");

    organizer.SetSharedResource("Field", &field);
    organizer.EndConstructionPhase();
    organizer.PublishSharedResources();
    // A resource registered as a plain int can be asked for as const, which gives read access to
    // the same object.
    EXPECT_EQ(creator.FindSharedResource<const int>("Field"), &field);
    EXPECT_EQ(creator.RequireSharedResource<int>("Field", "no field to read"), &field);
}

// The clash shows only at publication, when the names meet those in the registry;
// SetSharedResource accepts the name before that.
TEST_F(Organizer, PublishingANameTheRegistryHoldsRaises) {
    int resource = 0;
    organizer.SetSharedResource("CKvSimMgr", &resource);
    organizer.EndConstructionPhase();
    EXPECT_NE(ErrorOf([&] {
                  organizer.PublishSharedResources();
              }).find("duplicate resource names <CKvSimMgr>"),
              std::string::npos);
    // The failed publication must not replace the entry that was there first.
    EXPECT_EQ(registry.GetResource("CKvSimMgr"), &registry);
}

} // namespace
