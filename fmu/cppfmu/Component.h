#pragma once

// One FMU instance: its address is the fmi2Component handle the master holds. Allocated
// and freed through the master's memory callbacks.

#include "Fmi2Types.h"
#include "Logger.h"
#include "Memory.h"
#include "SlaveInstance.h"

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
};

// Replaces the enabled categories (copies of the given strings) and the debug flag. On a
// failed allocation the old settings stay and the error is raised.
void SetCategories(Component& component, fmi2Boolean loggingOn, std::size_t nCategories,
                   const fmi2String categories[]);

} // namespace cppfmu
