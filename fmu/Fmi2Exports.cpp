// The 34 functions of the FMI 2.0 co-simulation interface. Each checks its instance, its
// place in the calling sequence and its pointer arguments, forwards to the slave, and turns
// what the slave raises into an FMI status and one line to the master's logger. Nothing
// raised gets past these functions.
#include "Fmi2Types.h"
#include "cppfmu/Component.h"
#include "cppfmu/Memory.h"
#include "cppfmu/SlaveInstance.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#define FMI2_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using cppfmu::Component;
using cppfmu::Fmi2Function;
using cppfmu::InstanceState;

// What a failed call does to the instance beyond its status.
enum class Failure {
    IntoErrorState, // the instance can no longer go on (the standard's error state)
    KeepsState,     // the call changes nothing, failed or not
};

// Runs body on the instance in its place of the calling sequence: a call the state table
// does not allow is refused with a line naming the function and the state. What body
// raises becomes the status and one line to the master's logger: a refused call
// (cppfmu::CallRefused) leaves the instance in its state, any other error puts it into
// the error state (cppfmu::FatalError: the fatal state). Body gives the status of a call
// that went through.
template <class Body>
fmi2Status Call(fmi2Component c, Fmi2Function function, Body&& body,
                Failure failure = Failure::IntoErrorState) noexcept {
    auto* component = static_cast<Component*>(c);
    if (component == nullptr)
        return fmi2Error;
    const auto fail = [&](fmi2Status status, const char* text, InstanceState state) {
        component->logger.Log(status, "", text);
        if (failure == Failure::IntoErrorState)
            component->state = state;
        return status;
    };
    try {
        if (!cppfmu::Allowed(function, component->state)) {
            component->logger.Log(fmi2Error, "", cppfmu::RefusalText(function, component->state));
            return fmi2Error;
        }
        return body(*component);
    } catch (const cppfmu::FatalError& e) {
        return fail(fmi2Fatal, e.what(), InstanceState::Fatal);
    } catch (const cppfmu::CallRefused& e) {
        component->logger.Log(fmi2Error, "", e.what());
        return fmi2Error;
    } catch (const std::exception& e) {
        return fail(fmi2Error, e.what(), InstanceState::Error);
    } catch (...) {
        return fail(fmi2Error, "unknown exception", InstanceState::Error);
    }
}

cppfmu::SlaveInstance& Slave(Component& component) {
    if (!component.slave)
        throw std::logic_error("The instance has no slave");
    return *component.slave;
}

// An array the master passes for n values.
template <class T>
void Require(const T* pointer, std::size_t n, const char* function, const char* argument) {
    if (n > 0 && pointer == nullptr)
        throw cppfmu::CallRefused(std::string(function) + ": argument " + argument + " is null");
}

fmi2Status Unsupported(fmi2Component c, const char* name) noexcept {
    auto* component = static_cast<Component*>(c);
    if (component != nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "FMI function not supported: %s", name);
        component->logger.Log(fmi2Error, "cppfmu", text);
    }
    return fmi2Error;
}

// A status of a kind the unit does not keep: the standard's answer is fmi2Discard.
fmi2Status UnansweredInquiry(Component& component, const char* function) {
    component.logger.Log(fmi2Discard, "cppfmu",
                         std::string("Invalid status inquiry for ") + function);
    return fmi2Discard;
}

// A failure of fmi2Instantiate goes straight to the master's logger: there is no instance
// whose logger could filter it.
void ReportInstantiation(const fmi2CallbackFunctions* functions, fmi2String instanceName,
                         fmi2Status status, const char* text) noexcept {
    if (functions->logger != nullptr)
        functions->logger(nullptr, instanceName != nullptr ? instanceName : "", status, "", "%s",
                          text);
}

} // namespace

FMI2_EXPORT const char* fmi2GetTypesPlatform(void) {
    return "default";
}

FMI2_EXPORT const char* fmi2GetVersion(void) {
    return "2.0";
}

FMI2_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                          fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                          const fmi2CallbackFunctions* functions,
                                          fmi2Boolean visible, fmi2Boolean loggingOn) {
    if (functions == nullptr)
        return nullptr;
    const cppfmu::Memory memory{functions->allocateMemory, functions->freeMemory};
    Component* component = nullptr;
    try {
        if (fmuType != fmi2CoSimulation)
            throw std::logic_error(
                "Unsupported FMU instance type requested (only co-simulation is supported)");
        if (instanceName == nullptr)
            throw std::invalid_argument("fmi2Instantiate: argument instanceName is null");
        component = cppfmu::NewObject<Component>(memory, memory, functions->componentEnvironment,
                                                 instanceName, functions->logger, loggingOn);
        component->slave = cppfmu::CreateSlave(instanceName, fmuGUID, fmuResourceLocation,
                                               "application/x-fmu-sharedlibrary", 0.0, visible,
                                               fmi2False, memory, component->logger);
        return component;
    } catch (const cppfmu::FatalError& e) {
        ReportInstantiation(functions, instanceName, fmi2Fatal, e.what());
    } catch (const std::exception& e) {
        ReportInstantiation(functions, instanceName, fmi2Error, e.what());
    } catch (...) {
        ReportInstantiation(functions, instanceName, fmi2Error, "unknown exception");
    }
    cppfmu::DeleteObject(memory, component);
    return nullptr;
}

FMI2_EXPORT void fmi2FreeInstance(fmi2Component c) {
    auto* component = static_cast<Component*>(c);
    if (component == nullptr)
        return;
    const cppfmu::Memory memory = component->memory;
    cppfmu::DeleteObject(memory, component);
}

FMI2_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                           size_t nCategories, const fmi2String categories[]) {
    return Call(
        c, Fmi2Function::SetDebugLogging,
        [&](Component& component) {
            Require(categories, nCategories, "fmi2SetDebugLogging", "categories");
            return cppfmu::SetCategories(component, loggingOn, nCategories, categories);
        },
        Failure::KeepsState);
}

FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                           fmi2Real tolerance, fmi2Real startTime,
                                           fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    return Call(c, Fmi2Function::SetupExperiment, [&](Component& component) {
        Slave(component).SetupExperiment(toleranceDefined, tolerance, startTime, stopTimeDefined,
                                         stopTime);
        component.experimentSetUp = true;
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    return Call(c, Fmi2Function::EnterInitializationMode, [](Component& component) {
        if (!component.experimentSetUp)
            throw cppfmu::CallRefused("fmi2EnterInitializationMode: not allowed in the state "
                                      "instantiated before fmi2SetupExperiment");
        Slave(component).EnterInitializationMode();
        component.state = InstanceState::InitializationMode;
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    return Call(c, Fmi2Function::ExitInitializationMode, [](Component& component) {
        Slave(component).ExitInitializationMode();
        component.state = InstanceState::StepComplete;
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
    return Call(c, Fmi2Function::Terminate, [](Component& component) {
        Slave(component).Terminate();
        component.state = InstanceState::Terminated;
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
    return Call(c, Fmi2Function::Reset, [](Component& component) {
        Slave(component).Reset();
        component.lastSuccessfulTime = std::numeric_limits<double>::quiet_NaN();
        component.state = InstanceState::Instantiated;
        component.experimentSetUp = false;
        return fmi2OK;
    });
}

#define KORVO_FMI2_VALUES(Function, Type, Operation)                                               \
    FMI2_EXPORT fmi2Status fmi2##Function(fmi2Component c, const fmi2ValueReference vr[],          \
                                          size_t nvr, Type value[]) {                              \
        return Call(c, Fmi2Function::Function, [&](Component& component) {                         \
            Require(vr, nvr, "fmi2" #Function, "vr");                                              \
            Require(value, nvr, "fmi2" #Function, "value");                                        \
            Slave(component).Operation(vr, nvr, value);                                            \
            return fmi2OK;                                                                         \
        });                                                                                        \
    }

KORVO_FMI2_VALUES(GetReal, fmi2Real, GetReal)
KORVO_FMI2_VALUES(GetInteger, fmi2Integer, GetInteger)
KORVO_FMI2_VALUES(GetBoolean, fmi2Boolean, GetBoolean)
KORVO_FMI2_VALUES(GetString, fmi2String, GetString)
KORVO_FMI2_VALUES(SetReal, const fmi2Real, SetReal)
KORVO_FMI2_VALUES(SetInteger, const fmi2Integer, SetInteger)
KORVO_FMI2_VALUES(SetBoolean, const fmi2Boolean, SetBoolean)
KORVO_FMI2_VALUES(SetString, const fmi2String, SetString)

FMI2_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize, fmi2Boolean) {
    return Call(c, Fmi2Function::DoStep, [&](Component& component) {
        double endOfStep = currentCommunicationPoint;
        const bool done = Slave(component).DoStep(currentCommunicationPoint, communicationStepSize,
                                                  fmi2True, endOfStep);
        component.lastSuccessfulTime =
            done ? currentCommunicationPoint + communicationStepSize : endOfStep;
        // After a step that did not reach its end the master may read values and ask why,
        // then terminate or reset.
        component.state = done ? InstanceState::StepComplete : InstanceState::StepFailed;
        return done ? fmi2OK : fmi2Discard;
    });
}

// The unit keeps two statuses: the last successful time and whether the simulation has
// ended. It never returns fmi2Pending, so there is no step status to ask for.
FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status* value) {
    return Call(c, Fmi2Function::GetStatus, [&](Component& component) {
        Require(value, 1, "fmi2GetStatus", "value");
        return UnansweredInquiry(component, "fmi2GetStatus");
    });
}

FMI2_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
    return Call(c, Fmi2Function::GetRealStatus, [&](Component& component) {
        Require(value, 1, "fmi2GetRealStatus", "value");
        if (s != fmi2LastSuccessfulTime)
            return UnansweredInquiry(component, "fmi2GetRealStatus");
        *value = component.lastSuccessfulTime;
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind,
                                            fmi2Integer* value) {
    return Call(c, Fmi2Function::GetIntegerStatus, [&](Component& component) {
        Require(value, 1, "fmi2GetIntegerStatus", "value");
        return UnansweredInquiry(component, "fmi2GetIntegerStatus");
    });
}

FMI2_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,
                                            fmi2Boolean* value) {
    return Call(c, Fmi2Function::GetBooleanStatus, [&](Component& component) {
        Require(value, 1, "fmi2GetBooleanStatus", "value");
        if (s != fmi2Terminated)
            return UnansweredInquiry(component, "fmi2GetBooleanStatus");
        *value = Slave(component).SimulationEnded() ? fmi2True : fmi2False;
        return fmi2OK;
    });
}

FMI2_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind,
                                           fmi2String* value) {
    return Call(c, Fmi2Function::GetStringStatus, [&](Component& component) {
        Require(value, 1, "fmi2GetStringStatus", "value");
        return UnansweredInquiry(component, "fmi2GetStringStatus");
    });
}

// What this unit does not offer, in any state: state saving, derivatives and asynchronous
// steps.
FMI2_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate*) {
    return Unsupported(c, "fmi2GetFMUstate");
}
FMI2_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate) {
    return Unsupported(c, "fmi2SetFMUstate");
}
FMI2_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate*) {
    return Unsupported(c, "fmi2FreeFMUstate");
}
FMI2_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate, size_t*) {
    return Unsupported(c, "fmi2SerializedFMUstateSize");
}
FMI2_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate, fmi2Byte[], size_t) {
    return Unsupported(c, "fmi2SerializeFMUstate");
}
FMI2_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte[], size_t,
                                               fmi2FMUstate*) {
    return Unsupported(c, "fmi2DeSerializeFMUstate");
}
FMI2_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[],
                                                    size_t, const fmi2ValueReference[], size_t,
                                                    const fmi2Real[], fmi2Real[]) {
    return Unsupported(c, "fmi2GetDirectionalDerivative");
}
FMI2_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[],
                                                   size_t, const fmi2Integer[], const fmi2Real[]) {
    return Unsupported(c, "fmi2SetRealInputDerivatives");
}
// Masters have always seen this one's name without the 2.
FMI2_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[],
                                                    size_t, const fmi2Integer[], fmi2Real[]) {
    return Unsupported(c, "fmiGetRealOutputDerivatives");
}
FMI2_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) {
    return Unsupported(c, "fmi2CancelStep");
}
