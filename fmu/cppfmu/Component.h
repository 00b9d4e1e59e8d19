#pragma once

// One FMU instance: its address is the fmi2Component handle the master holds. Allocated
// and freed through the master's memory callbacks.

#include "Fmi2Types.h"
#include "Logger.h"
#include "Memory.h"
#include "SlaveInstance.h"
#include "StateTable.h"

#include <limits>
#include <memory>

namespace cppfmu {

struct Component {
    Component(Memory memory_, fmi2ComponentEnvironment environment, const char* instanceName,
              fmi2CallbackLogger callback, fmi2Boolean loggingOn);

    Memory memory;
    std::shared_ptr<Logger::Settings> loggerSettings;
    Logger logger;
    UniqueSlave slave;
    double lastSuccessfulTime = std::numeric_limits<double>::quiet_NaN();
    // Where the instance stands in the calling sequence (StateTable.h).
    InstanceState state = InstanceState::Instantiated;
    bool experimentSetUp = false; // fmi2SetupExperiment since fmi2Instantiate or fmi2Reset
};

// Replaces the enabled categories and the debug flag: nCategories 0 enables every one, else
// the known categories among those given (copies of the strings). An unknown one is left
// out with a Warning to the master, past any filter; the result is then fmi2Warning. On a
// failed allocation the old settings stay and the error is raised.
fmi2Status SetCategories(Component& component, fmi2Boolean loggingOn, std::size_t nCategories,
                         const fmi2String categories[]);

} // namespace cppfmu
