#pragma once

// The states of a co-simulation instance and, for each function that works on one, the
// states it may be called in: the calling sequence of the FMI 2.0 standard (the state
// machine of co-simulation and its table of allowed calls). A call in another state is
// refused and changes nothing.

#include <string>

namespace cppfmu {

// One bit each, so that a function's allowed states are a mask.
enum class InstanceState : unsigned {
    Instantiated = 1u << 0,
    InitializationMode = 1u << 1,
    StepComplete = 1u << 2,
    StepInProgress = 1u << 3,
    StepFailed = 1u << 4,
    StepCanceled = 1u << 5,
    Terminated = 1u << 6,
    Error = 1u << 7,
    Fatal = 1u << 8,
};

// The functions that act on an instance and are offered, in the order of the standard's
// table. fmi2FreeInstance frees in every state, and the functions this unit does not offer
// say so in every state.
enum class Fmi2Function {
    SetDebugLogging,
    SetupExperiment,
    EnterInitializationMode,
    ExitInitializationMode,
    Terminate,
    Reset,
    GetReal,
    GetInteger,
    GetBoolean,
    GetString,
    SetReal,
    SetInteger,
    SetBoolean,
    SetString,
    DoStep,
    GetStatus,
    GetRealStatus,
    GetIntegerStatus,
    GetBooleanStatus,
    GetStringStatus,
};

// The standard's name: "stepComplete".
const char* StateName(InstanceState state) noexcept;
// "fmi2DoStep".
const char* FunctionName(Fmi2Function function) noexcept;
bool Allowed(Fmi2Function function, InstanceState state) noexcept;
// "fmi2DoStep: not allowed in the state stepFailed (only in stepComplete)".
std::string RefusalText(Fmi2Function function, InstanceState state);

} // namespace cppfmu
