// The calling sequence of FMI 2.0 co-simulation through the test master: every function in
// every state a master can bring an instance into, the status inquiries, and the log
// categories a master can enable.
#include "FmuTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using fmutest::ExitModel;
using fmutest::Input;
using fmutest::Mapping;
using fmutest::Output;
using fmutest::Parameter;
using fmutest::Settings;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string ExitMapping() {
    return Mapping(Settings() + Parameter(2, 1, "integer", "n", "3") + Input(10, 1, "L", "u", "4") +
                   Output(21, 1, "L", "z"));
}

// The states of the standard's state machine that a master reaches with this unit, by the
// letter the table below uses.
struct State {
    char letter;
    const char* name; // the standard's
    const char* how;
};
const State kStates[] = {
    {'I', "instantiated", "fmi2Instantiate"},
    {'S', "instantiated", "and fmi2SetupExperiment"},
    {'N', "initializationMode", "and fmi2EnterInitializationMode"},
    {'C', "stepComplete", "and fmi2ExitInitializationMode"},
    {'F', "stepFailed", "and a step the model's end cuts short (fmi2Discard)"},
    {'T', "terminated", "fmi2Terminate in stepComplete"},
    {'E', "error", "a start that fails"},
};

// The FMI 2.0 table of the functions allowed in each state of co-simulation, written out
// from the standard, with fmi2EnterInitializationMode only after fmi2SetupExperiment.
struct Row {
    const char* function;
    const char* allowed; // letters of kStates
};
const Row kTable[] = {
    {"fmi2SetDebugLogging", "ISNCFTE"},
    {"fmi2SetupExperiment", "IS"},
    {"fmi2EnterInitializationMode", "S"},
    {"fmi2ExitInitializationMode", "N"},
    {"fmi2Terminate", "CF"},
    {"fmi2Reset", "ISNCFTE"},
    {"fmi2GetReal", "NCFTE"},
    {"fmi2GetInteger", "NCFTE"},
    {"fmi2GetBoolean", "NCFTE"},
    {"fmi2GetString", "NCFTE"},
    {"fmi2SetReal", "ISNC"},
    {"fmi2SetInteger", "ISNC"},
    {"fmi2SetBoolean", "ISNC"},
    {"fmi2SetString", "ISNC"},
    {"fmi2DoStep", "C"},
    {"fmi2GetStatus", "CFT"},
    {"fmi2GetRealStatus", "CFT"},
    {"fmi2GetIntegerStatus", "CFT"},
    {"fmi2GetBooleanStatus", "CFT"},
    {"fmi2GetStringStatus", "CFT"},
};

class CallSequence : public fmutest::FmuTest {
protected:
    FmiMaster& M() { return *master->Get(); }

    // A new instance in the state of the letter.
    void Reach(char state) {
        if (c != nullptr)
            M().fmi2FreeInstance(c);
        c = master->Instantiate(fmu->Location());
        ASSERT_NE(c, nullptr) << master->Log();
        if (state == 'I')
            return;
        if (state == 'E') {
            // An initial-states file that is not there fails the start.
            const fmi2ValueReference zero[1] = {0};
            const fmi2String missing[1] = {"missing.bin"};
            ASSERT_EQ(M().fmi2SetString(c, zero, 1, missing), fmi2OK);
            ASSERT_EQ(FmiInitialize(master->Get(), c, 0.0, 1, 10.0), fmi2Error);
            return;
        }
        ASSERT_EQ(M().fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 10.0), fmi2OK);
        if (state == 'S')
            return;
        ASSERT_EQ(M().fmi2EnterInitializationMode(c), fmi2OK);
        if (state == 'N')
            return;
        ASSERT_EQ(M().fmi2ExitInitializationMode(c), fmi2OK) << master->Log();
        if (state == 'F') {
            ASSERT_EQ(M().fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2Discard) << master->Log();
        }
        if (state == 'T') {
            ASSERT_EQ(M().fmi2Terminate(c), fmi2OK);
        }
    }

    // The status an allowed call gives: the status inquiries this unit does not answer give
    // fmi2Discard, and after the start the parameters (the only integer, boolean and string
    // variables here) are fixed.
    static fmi2Status Answer(const std::string& function, char state) {
        if (function == "fmi2GetStatus" || function == "fmi2GetIntegerStatus" ||
            function == "fmi2GetStringStatus")
            return fmi2Discard;
        if (state == 'C' && (function == "fmi2SetInteger" || function == "fmi2SetBoolean" ||
                             function == "fmi2SetString"))
            return fmi2Error;
        return fmi2OK;
    }

    // Each function with arguments it takes in any state it is allowed in.
    std::map<std::string, std::function<fmi2Status()>> Calls() {
        static const fmi2ValueReference zero[1] = {0}, two[1] = {2}, u[1] = {10};
        static const double seven[1] = {7.0};
        static const fmi2Integer nine[1] = {9};
        static const fmi2Boolean off[1] = {fmi2False};
        static const fmi2String empty[1] = {""};
        return {
            {"fmi2SetDebugLogging",
             [&] { return M().fmi2SetDebugLogging(c, fmi2True, 0, nullptr); }},
            {"fmi2SetupExperiment",
             [&] { return M().fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 10.0); }},
            {"fmi2EnterInitializationMode", [&] { return M().fmi2EnterInitializationMode(c); }},
            {"fmi2ExitInitializationMode", [&] { return M().fmi2ExitInitializationMode(c); }},
            {"fmi2Terminate", [&] { return M().fmi2Terminate(c); }},
            {"fmi2Reset", [&] { return M().fmi2Reset(c); }},
            {"fmi2GetReal", [&] { return M().fmi2GetReal(c, u, 1, real); }},
            {"fmi2GetInteger", [&] { return M().fmi2GetInteger(c, two, 1, integer); }},
            {"fmi2GetBoolean", [&] { return M().fmi2GetBoolean(c, zero, 1, boolean); }},
            {"fmi2GetString", [&] { return M().fmi2GetString(c, zero, 1, text); }},
            {"fmi2SetReal", [&] { return M().fmi2SetReal(c, u, 1, seven); }},
            {"fmi2SetInteger", [&] { return M().fmi2SetInteger(c, two, 1, nine); }},
            {"fmi2SetBoolean", [&] { return M().fmi2SetBoolean(c, zero, 1, off); }},
            {"fmi2SetString", [&] { return M().fmi2SetString(c, zero, 1, empty); }},
            {"fmi2DoStep", [&] { return M().fmi2DoStep(c, 0.0, 0.1, fmi2True); }},
            {"fmi2GetStatus", [&] { return M().fmi2GetStatus(c, fmi2DoStepStatus, &status); }},
            {"fmi2GetRealStatus",
             [&] { return M().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, real); }},
            {"fmi2GetIntegerStatus",
             [&] { return M().fmi2GetIntegerStatus(c, fmi2DoStepStatus, integer); }},
            {"fmi2GetBooleanStatus",
             [&] { return M().fmi2GetBooleanStatus(c, fmi2Terminated, boolean); }},
            {"fmi2GetStringStatus",
             [&] { return M().fmi2GetStringStatus(c, fmi2PendingStatus, text); }},
        };
    }

    double real[1] = {0};
    fmi2Integer integer[1] = {0};
    fmi2Boolean boolean[1] = {0};
    fmi2String text[1] = {nullptr};
    fmi2Status status = fmi2OK;
};

// Every function in every state: a call the table allows goes through; any other is
// fmi2Error with a line naming the function and the state, and the instance stays where it
// was (a second refused call names the same state, and the input keeps its value).
TEST_F(CallSequence, EveryFunctionInEveryStateAsTheStandardsTableSays) {
    Prepare(ExitModel(), ExitMapping());
    auto calls = Calls();
    ASSERT_EQ(calls.size(), sizeof kTable / sizeof kTable[0]);
    for (const State& state : kStates) {
        for (const Row& row : kTable) {
            SCOPED_TRACE(std::string(row.function) + " in " + state.name + " (" + state.how + ")");
            Reach(state.letter);
            if (HasFatalFailure())
                return;
            master->ClearLog();
            const fmi2Status result = calls.at(row.function)();
            const std::string log = master->Log();
            if (std::string(row.allowed).find(state.letter) != std::string::npos) {
                EXPECT_EQ(result, Answer(row.function, state.letter)) << log;
                EXPECT_FALSE(Contains(log, "not allowed in the state")) << log;
                continue;
            }
            EXPECT_EQ(result, fmi2Error);
            const std::string refusal =
                state.letter == 'I' && std::string(row.function) == "fmi2EnterInitializationMode"
                    ? "3||fmi2EnterInitializationMode: not allowed in the state instantiated "
                      "before fmi2SetupExperiment\n"
                    : std::string("3||") + row.function + ": not allowed in the state " +
                          state.name + " (only in ";
            EXPECT_EQ(log.rfind(refusal, 0), 0u) << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            master->ClearLog();
            const bool early = std::string("ISN").find(state.letter) != std::string::npos;
            const char* probe = early ? "fmi2GetRealStatus" : "fmi2EnterInitializationMode";
            EXPECT_EQ(calls.at(probe)(), fmi2Error);
            EXPECT_EQ(master->Log().rfind(std::string("3||") + probe +
                                              ": not allowed in the state " + state.name,
                                          0),
                      0u)
                << master->Log();
            if (std::string("NCFTE").find(state.letter) != std::string::npos) {
                EXPECT_EQ(calls.at("fmi2GetReal")(), fmi2OK);
                EXPECT_EQ(real[0], 4.0);
            }
        }
    }
}

// The unit keeps the last successful time and whether the simulation has ended; every other
// status is fmi2Discard, as the standard asks of a status the unit cannot give.
TEST_F(CallSequence, StatusInquiriesAnswerTwoKindsAndDiscardTheRest) {
    ASSERT_EQ(Start(ExitModel(), ExitMapping()), fmi2OK) << master->Log();
    const fmi2StatusKind kinds[] = {fmi2DoStepStatus, fmi2PendingStatus, fmi2LastSuccessfulTime,
                                    fmi2Terminated};
    double time = 0.0;
    fmi2Boolean ended = fmi2True;
    fmi2Status stepStatus = fmi2OK;
    fmi2Integer number = 0;
    fmi2String pending = nullptr;
    for (const fmi2StatusKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        master->ClearLog();
        const bool answersReal = kind == fmi2LastSuccessfulTime,
                   answersBoolean = kind == fmi2Terminated;
        EXPECT_EQ(M().fmi2GetRealStatus(c, kind, &time), answersReal ? fmi2OK : fmi2Discard);
        EXPECT_EQ(M().fmi2GetBooleanStatus(c, kind, &ended), answersBoolean ? fmi2OK : fmi2Discard);
        EXPECT_EQ(M().fmi2GetStatus(c, kind, &stepStatus), fmi2Discard);
        EXPECT_EQ(M().fmi2GetIntegerStatus(c, kind, &number), fmi2Discard);
        EXPECT_EQ(M().fmi2GetStringStatus(c, kind, &pending), fmi2Discard);
        std::string expected;
        if (!answersReal)
            expected += "2|cppfmu|Invalid status inquiry for fmi2GetRealStatus\n";
        if (!answersBoolean)
            expected += "2|cppfmu|Invalid status inquiry for fmi2GetBooleanStatus\n";
        expected += "2|cppfmu|Invalid status inquiry for fmi2GetStatus\n"
                    "2|cppfmu|Invalid status inquiry for fmi2GetIntegerStatus\n"
                    "2|cppfmu|Invalid status inquiry for fmi2GetStringStatus\n";
        EXPECT_EQ(master->Log(), expected);
    }
    // Before the first step there is no successful time; the run goes on.
    EXPECT_TRUE(std::isnan(time));
    EXPECT_EQ(ended, fmi2False);
    ASSERT_EQ(M().fmi2DoStep(c, 0.0, 0.125, fmi2True), fmi2OK);
    EXPECT_EQ(M().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &time), fmi2OK);
    EXPECT_EQ(time, 0.125);
    EXPECT_EQ(M().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, nullptr), fmi2Error);
    EXPECT_EQ(M().fmi2Terminate(c), fmi2OK);
    EXPECT_EQ(M().fmi2GetBooleanStatus(c, fmi2Terminated, &ended), fmi2OK);
    EXPECT_EQ(ended, fmi2False);
}

// The lines of one run: the start's warning (category "info"), a refused step (the exports'
// own errors have no category), an unanswered status (fmi2Discard, "cppfmu") and the step
// that the model's end cuts short (a warning, "DoStep").
const char* const kStart =
    "1|info|not running in proxyfmu, could cause segfaults/crashes due to library conflicts!\n";
const char* const kRefused = "3||fmi2DoStep: the communication step size must be a finite "
                             "number above 0, got -1\n";
const char* const kUnanswered = "2|cppfmu|Invalid status inquiry for fmi2GetStatus\n";
const char* const kCutShort = "1|DoStep|Korvo failed to perform step... The model's run ended";

TEST_F(CallSequence, LogCategoriesLetThroughWhatTheyName) {
    Prepare(ExitModel(), ExitMapping());
    struct Case {
        std::vector<const char*> categories;
        std::vector<const char*> lines;
        bool warned; // of an unknown category
    };
    const Case cases[] = {
        {{}, {kStart, kRefused, kUnanswered, kCutShort}, false},
        {{"logAll"}, {kStart, kRefused, kUnanswered, kCutShort}, false},
        {{"logStatusError"}, {kRefused}, false},
        {{"logStatusWarning"}, {kStart, kCutShort}, false},
        {{"logStatusDiscard"}, {kUnanswered}, false},
        {{"logStatusFatal"}, {}, false},
        {{"DoStep"}, {kCutShort}, false},
        {{"info"}, {kStart}, false},
        {{"cppfmu", "logStatusError"}, {kRefused, kUnanswered}, false},
        {{"ERROR"}, {}, false},
        {{"logstatuserror"}, {}, true},
        {{"nonesuch", "DoStep"}, {kCutShort}, true},
    };
    for (const Case& k : cases) {
        std::string list;
        for (const char* category : k.categories)
            list += std::string(" ") + category;
        SCOPED_TRACE("categories:" + list);
        c = master->Instantiate(fmu->Location());
        ASSERT_NE(c, nullptr);
        const fmi2Status set =
            M().fmi2SetDebugLogging(c, fmi2True, k.categories.size(), k.categories.data());
        EXPECT_EQ(set, k.warned ? fmi2Warning : fmi2OK);
        const std::string warning = master->Log();
        EXPECT_EQ(warning.rfind("1|logStatusWarning|fmi2SetDebugLogging: the log category \"", 0),
                  k.warned ? 0u : std::string::npos)
            << warning;
        master->ClearLog();
        fmi2Status inquiry = fmi2OK;
        ASSERT_EQ(FmiInitialize(master->Get(), c, 0.0, 1, 10.0), fmi2OK);
        EXPECT_EQ(M().fmi2DoStep(c, 0.0, -1.0, fmi2True), fmi2Error);
        EXPECT_EQ(M().fmi2GetStatus(c, fmi2DoStepStatus, &inquiry), fmi2Discard);
        EXPECT_EQ(M().fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2Discard);
        const std::string log = master->Log();
        size_t at = 0;
        for (const char* line : k.lines) {
            const size_t found = log.find(line, at);
            EXPECT_EQ(found, at) << line << " in\n" << log;
            at = log.find('\n', found == std::string::npos ? at : found) + 1;
        }
        EXPECT_EQ(at, log.size()) << log;
        M().fmi2FreeInstance(c);
        c = nullptr;
    }
}

} // namespace
