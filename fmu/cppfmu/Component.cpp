/*
 * Sets up an FMU instance with its logger and applies the master's choice of log categories. The
 * settings object is shared between the component and its logger, so what SetCategories changes
 * there takes effect in the logger at once.
 */
#include "Component.h"

#include "LogCategories.h"

#include <stdexcept>

namespace cppfmu {

namespace {

std::shared_ptr<Logger::Settings> NewSettings(Memory memory, fmi2Boolean loggingOn) {
    auto settings =
        std::allocate_shared<Logger::Settings>(Allocator<Logger::Settings>(memory), memory);
    settings->debugLogging = loggingOn == fmi2True;
    return settings;
}

} // namespace

// The logger takes loggerSettings, so that member must stay declared before it. The slave starts
// out empty, with no storage to free.
Component::Component(Memory memory_, fmi2ComponentEnvironment environment, const char* instanceName,
                     fmi2CallbackLogger callback, fmi2Boolean loggingOn)
    : memory(memory_), loggerSettings(NewSettings(memory_, loggingOn)),
      logger(environment, memory_, instanceName, callback, loggerSettings),
      slave(nullptr, SlaveDeleter{memory_, nullptr}) {}

fmi2Status SetCategories(Component& component, fmi2Boolean loggingOn, std::size_t nCategories,
                         const fmi2String categories[]) {
    Vector<String> list{Allocator<String>(component.memory)};
    // The new list is built aside; a null category or a failed allocation in this loop leaves the
    // settings untouched.
    list.reserve(nCategories);
    std::string unknown;
    std::size_t unknownCount = 0;
    for (std::size_t i = 0; i < nCategories; ++i) {
        if (categories[i] == nullptr)
            throw std::invalid_argument("fmi2SetDebugLogging: category " + std::to_string(i) +
                                        " is null");
        if (FindLogCategory(categories[i]) != nullptr)
            list.push_back(CopyString(component.memory, categories[i]));
        else
            unknown += std::string(unknownCount++ == 0 ? "" : ", ") + "\"" + categories[i] + "\"";
    }
    component.loggerSettings->debugLogging = loggingOn == fmi2True;
    // Depends on the number given, not the number known: if all names are unknown, the list is
    // empty and filtering blocks every ordinary message.
    component.loggerSettings->filtered = nCategories > 0;
    component.loggerSettings->categories.swap(list);
    if (unknown.empty())
        return fmi2OK;
    std::string known;
    for (const LogCategory& category : kLogCategories)
        known += std::string(known.empty() ? "" : ", ") + category.name;
    // The new filter is already in force here and could drop this warning.
    component.logger.LogUnfiltered(
        fmi2Warning, "logStatusWarning",
        ("fmi2SetDebugLogging: " +
         (unknownCount == 1 ? "the log category " + unknown + " is not one of this unit's and is"
                            : "the log categories " + unknown + " are not this unit's and are") +
         " left out; its categories are " + known)
            .c_str());
    return fmi2Warning;
}

} // namespace cppfmu
