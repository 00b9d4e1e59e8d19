#pragma once

// The slave behind a co-simulation component: one virtual operation per forwarded FMI
// function. The exports turn what an operation raises into an FMI status.

#include "Fmi2Types.h"
#include "Logger.h"
#include "Memory.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace cppfmu {

// An error after which the instance cannot go on; the exports report it as fmi2Fatal.
class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& text) : std::runtime_error(text) {}
};

// A call the instance refuses before doing anything (an argument it cannot take, a value
// reference it does not have): fmi2Error, and the instance stays in its state. Any other
// error puts it into the error state.
class CallRefused : public std::logic_error {
public:
    explicit CallRefused(const std::string& text) : std::logic_error(text) {}
};

class SlaveInstance {
public:
    SlaveInstance() = default;
    SlaveInstance(const SlaveInstance&) = delete;
    SlaveInstance& operator=(const SlaveInstance&) = delete;
    virtual ~SlaveInstance() = default;

    virtual void SetupExperiment(fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                 fmi2Real startTime, fmi2Boolean stopTimeDefined,
                                 fmi2Real stopTime);
    virtual void EnterInitializationMode();
    virtual void ExitInitializationMode();
    virtual void Terminate();
    virtual void Reset();

    virtual void SetReal(const fmi2ValueReference vr[], std::size_t nvr, const fmi2Real value[]);
    virtual void SetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                            const fmi2Integer value[]);
    virtual void SetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                            const fmi2Boolean value[]);
    virtual void SetString(const fmi2ValueReference vr[], std::size_t nvr,
                           const fmi2String value[]);

    virtual void GetReal(const fmi2ValueReference vr[], std::size_t nvr, fmi2Real value[]) const;
    virtual void GetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                            fmi2Integer value[]) const;
    virtual void GetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                            fmi2Boolean value[]) const;
    virtual void GetString(const fmi2ValueReference vr[], std::size_t nvr,
                           fmi2String value[]) const;

    // True when the step was done; false leaves endOfStep at the time reached.
    virtual bool DoStep(fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                        fmi2Boolean newStep, fmi2Real& endOfStep) = 0;

    // fmi2GetBooleanStatus(fmi2Terminated): the simulation has ended and cannot go on (after
    // a step that returned false, the reason it did).
    virtual bool SimulationEnded() const { return false; }
};

// Runs the slave's destructor and returns its storage to the master.
struct SlaveDeleter {
    Memory memory;
    void* storage = nullptr;
    void operator()(SlaveInstance* slave) const noexcept {
        if (slave == nullptr)
            return;
        slave->~SlaveInstance();
        memory.Free(storage);
    }
};

using UniqueSlave = std::unique_ptr<SlaveInstance, SlaveDeleter>;

// Builds the unit's slave in storage from the master; defined by the slave class.
UniqueSlave CreateSlave(fmi2String instanceName, fmi2String fmuGUID, fmi2String fmuResourceLocation,
                        fmi2String mimeType, fmi2Real timeout, fmi2Boolean visible,
                        fmi2Boolean interactive, Memory memory, const Logger& logger);

} // namespace cppfmu
