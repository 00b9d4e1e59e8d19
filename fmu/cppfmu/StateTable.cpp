/*
 * Decides which FMI function may be called in which instance state. Each state is a bit, each
 * function has a row in kRules with the mask of states that permit it, and Allowed tests one
 * against the other. RefusalText runs the same test over the states to tell the master where the
 * call would have been accepted, so rule and message agree. The tables are constant; the caller
 * passes in the instance's current state.
 */
#include "StateTable.h"

namespace cppfmu {

namespace {

// The masks below are unions of these values, so each state needs a bit of its own; two sharing
// one would be permitted and refused together.
constexpr unsigned Bit(InstanceState state) {
    return static_cast<unsigned>(state);
}

constexpr unsigned kInstantiated = Bit(InstanceState::Instantiated);
constexpr unsigned kInitializationMode = Bit(InstanceState::InitializationMode);
constexpr unsigned kStepComplete = Bit(InstanceState::StepComplete);
constexpr unsigned kStepInProgress = Bit(InstanceState::StepInProgress);
constexpr unsigned kStepFailed = Bit(InstanceState::StepFailed);
constexpr unsigned kStepCanceled = Bit(InstanceState::StepCanceled);
constexpr unsigned kTerminated = Bit(InstanceState::Terminated);
constexpr unsigned kError = Bit(InstanceState::Error);

// Getters work wherever there are values, the error state included (a master reads them
// to find out what went wrong); setters only before the run and between its steps.
constexpr unsigned kLiving = kInstantiated | kInitializationMode | kStepComplete | kStepInProgress |
                             kStepFailed | kStepCanceled | kTerminated | kError;
// During a step in progress, only the debug logging and status inquiry functions remain permitted.
constexpr unsigned kResettable = kLiving & ~kStepInProgress;
// Both exclusions apply: values cannot be read before initialization mode or in the middle of a
// step.
constexpr unsigned kGetters = kResettable & ~kInstantiated;
constexpr unsigned kSetters = kInstantiated | kInitializationMode | kStepComplete;
constexpr unsigned kStatus = kStepComplete | kStepInProgress | kStepFailed | kTerminated;

// No row's mask includes the Fatal state, so a fatal instance is refused every function in the
// table.
struct Rule {
    Fmi2Function function;
    const char* name;
    unsigned allowed;
};

// Indexed by Fmi2Function.
constexpr Rule kRules[] = {
    {Fmi2Function::SetDebugLogging, "fmi2SetDebugLogging", kLiving},
    {Fmi2Function::SetupExperiment, "fmi2SetupExperiment", kInstantiated},
    {Fmi2Function::EnterInitializationMode, "fmi2EnterInitializationMode", kInstantiated},
    {Fmi2Function::ExitInitializationMode, "fmi2ExitInitializationMode", kInitializationMode},
    {Fmi2Function::Terminate, "fmi2Terminate", kStepComplete | kStepFailed},
    {Fmi2Function::Reset, "fmi2Reset", kResettable},
    {Fmi2Function::GetReal, "fmi2GetReal", kGetters},
    {Fmi2Function::GetInteger, "fmi2GetInteger", kGetters},
    {Fmi2Function::GetBoolean, "fmi2GetBoolean", kGetters},
    {Fmi2Function::GetString, "fmi2GetString", kGetters},
    {Fmi2Function::SetReal, "fmi2SetReal", kSetters},
    {Fmi2Function::SetInteger, "fmi2SetInteger", kSetters},
    {Fmi2Function::SetBoolean, "fmi2SetBoolean", kSetters},
    {Fmi2Function::SetString, "fmi2SetString", kSetters},
    {Fmi2Function::DoStep, "fmi2DoStep", kStepComplete},
    {Fmi2Function::GetStatus, "fmi2GetStatus", kStatus},
    {Fmi2Function::GetRealStatus, "fmi2GetRealStatus", kStatus},
    {Fmi2Function::GetIntegerStatus, "fmi2GetIntegerStatus", kStatus},
    {Fmi2Function::GetBooleanStatus, "fmi2GetBooleanStatus", kStatus},
    {Fmi2Function::GetStringStatus, "fmi2GetStringStatus", kStatus},
};

constexpr bool InOrder() {
    for (unsigned i = 0; i < sizeof kRules / sizeof kRules[0]; ++i)
        if (static_cast<unsigned>(kRules[i].function) != i)
            return false;
    return true;
}
// RuleOf indexes without searching, so a row out of place would apply another function's rule;
// this stops the build instead.
static_assert(InOrder(), "one rule per function, in the order of Fmi2Function");

// Sets the order in which a refusal lists the states. A state missing here would still be judged
// by Allowed but never named in the text.
const InstanceState kStates[] = {InstanceState::Instantiated, InstanceState::InitializationMode,
                                 InstanceState::StepComplete, InstanceState::StepInProgress,
                                 InstanceState::StepFailed,   InstanceState::StepCanceled,
                                 InstanceState::Terminated,   InstanceState::Error,
                                 InstanceState::Fatal};

const Rule& RuleOf(Fmi2Function function) {
    return kRules[static_cast<unsigned>(function)];
}

} // namespace

const char* StateName(InstanceState state) noexcept {
    switch (state) {
    case InstanceState::Instantiated:
        return "instantiated";
    case InstanceState::InitializationMode:
        return "initializationMode";
    case InstanceState::StepComplete:
        return "stepComplete";
    case InstanceState::StepInProgress:
        return "stepInProgress";
    case InstanceState::StepFailed:
        return "stepFailed";
    case InstanceState::StepCanceled:
        return "stepCanceled";
    case InstanceState::Terminated:
        return "terminated";
    case InstanceState::Error:
        return "error";
    case InstanceState::Fatal:
        return "fatal";
    }
    // Reached only by a value that matches none of the cases above.
    return "unknown";
}

const char* FunctionName(Fmi2Function function) noexcept {
    return RuleOf(function).name;
}

bool Allowed(Fmi2Function function, InstanceState state) noexcept {
    return (RuleOf(function).allowed & Bit(state)) != 0;
}

// For fmi2Terminate while instantiated, the loop keeps two states and the text reads
// "fmi2Terminate: not allowed in the state instantiated (only in stepComplete, stepFailed)".
std::string RefusalText(Fmi2Function function, InstanceState state) {
    std::string allowed;
    for (const InstanceState s : kStates)
        if (Allowed(function, s))
            allowed += std::string(allowed.empty() ? "" : ", ") + StateName(s);
    return std::string(FunctionName(function)) + ": not allowed in the state " + StateName(state) +
           " (only in " + allowed + ")";
}

} // namespace cppfmu
