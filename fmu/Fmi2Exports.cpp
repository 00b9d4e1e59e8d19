// The 34 functions of the FMI 2.0 co-simulation interface. Each checks its instance and
// pointer arguments, forwards to the slave, and turns what the slave raises into an FMI
// status and one line to the master's logger. Nothing raised gets past these functions.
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

// Runs body on the instance; what it raises becomes the status and one log line.
template <class Body>
fmi2Status Wrapped(fmi2Component c, Body&& body) noexcept {
    auto* component = static_cast<Component*>(c);
    if (component == nullptr)
        return fmi2Error;
    try {
        body(*component);
        return fmi2OK;
    } catch (const cppfmu::FatalError& e) {
        component->logger.Log(fmi2Fatal, "", e.what());
        return fmi2Fatal;
    } catch (const std::exception& e) {
        component->logger.Log(fmi2Error, "", e.what());
        return fmi2Error;
    } catch (...) {
        component->logger.Log(fmi2Error, "", "unknown exception");
        return fmi2Error;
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
        throw std::invalid_argument(std::string(function) + ": argument " + argument + " is null");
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
    return Wrapped(c, [&](Component& component) {
        Require(categories, nCategories, "fmi2SetDebugLogging", "categories");
        cppfmu::SetCategories(component, loggingOn, nCategories, categories);
    });
}

FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                           fmi2Real tolerance, fmi2Real startTime,
                                           fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    return Wrapped(c, [&](Component& component) {
        Slave(component).SetupExperiment(toleranceDefined, tolerance, startTime, stopTimeDefined,
                                         stopTime);
    });
}

FMI2_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    return Wrapped(c, [](Component& component) { Slave(component).EnterInitializationMode(); });
}

FMI2_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    return Wrapped(c, [](Component& component) { Slave(component).ExitInitializationMode(); });
}

FMI2_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
    return Wrapped(c, [](Component& component) { Slave(component).Terminate(); });
}

FMI2_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
    return Wrapped(c, [](Component& component) {
        Slave(component).Reset();
        component.lastSuccessfulTime = std::numeric_limits<double>::quiet_NaN();
    });
}

#define KORVO_FMI2_VALUES(Function, Type, Operation)                                               \
    FMI2_EXPORT fmi2Status Function(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,    \
                                    Type value[]) {                                                \
        return Wrapped(c, [&](Component& component) {                                              \
            Require(vr, nvr, #Function, "vr");                                                     \
            Require(value, nvr, #Function, "value");                                               \
            Slave(component).Operation(vr, nvr, value);                                            \
        });                                                                                        \
    }

KORVO_FMI2_VALUES(fmi2GetReal, fmi2Real, GetReal)
KORVO_FMI2_VALUES(fmi2GetInteger, fmi2Integer, GetInteger)
KORVO_FMI2_VALUES(fmi2GetBoolean, fmi2Boolean, GetBoolean)
KORVO_FMI2_VALUES(fmi2GetString, fmi2String, GetString)
KORVO_FMI2_VALUES(fmi2SetReal, const fmi2Real, SetReal)
KORVO_FMI2_VALUES(fmi2SetInteger, const fmi2Integer, SetInteger)
KORVO_FMI2_VALUES(fmi2SetBoolean, const fmi2Boolean, SetBoolean)
KORVO_FMI2_VALUES(fmi2SetString, const fmi2String, SetString)

FMI2_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize, fmi2Boolean) {
    bool done = true;
    const fmi2Status status = Wrapped(c, [&](Component& component) {
        double endOfStep = currentCommunicationPoint;
        done = Slave(component).DoStep(currentCommunicationPoint, communicationStepSize, fmi2True,
                                       endOfStep);
        component.lastSuccessfulTime =
            done ? currentCommunicationPoint + communicationStepSize : endOfStep;
    });
    return status == fmi2OK && !done ? fmi2Discard : status;
}

FMI2_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
    if (c != nullptr && s != fmi2LastSuccessfulTime) {
        static_cast<Component*>(c)->logger.Log(fmi2Error, "cppfmu",
                                               "Invalid status inquiry for fmi2GetRealStatus");
        return fmi2Error;
    }
    return Wrapped(c, [&](Component& component) {
        Require(value, 1, "fmi2GetRealStatus", "value");
        *value = component.lastSuccessfulTime;
    });
}

// What this unit does not offer: state saving, derivatives, asynchronous steps and the
// other status inquiries.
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
FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status*) {
    return Unsupported(c, "fmi2GetStatus");
}
FMI2_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer*) {
    return Unsupported(c, "fmi2GetIntegerStatus");
}
FMI2_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind, fmi2Boolean*) {
    return Unsupported(c, "fmi2GetBooleanStatus");
}
FMI2_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String*) {
    return Unsupported(c, "fmi2GetStringStatus");
}
