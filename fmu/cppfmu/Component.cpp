#include "Component.h"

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

Component::Component(Memory memory_, fmi2ComponentEnvironment environment, const char* instanceName,
                     fmi2CallbackLogger callback, fmi2Boolean loggingOn)
    : memory(memory_), loggerSettings(NewSettings(memory_, loggingOn)),
      logger(environment, memory_, instanceName, callback, loggerSettings),
      slave(nullptr, SlaveDeleter{memory_, nullptr}) {}

void SetCategories(Component& component, fmi2Boolean loggingOn, std::size_t nCategories,
                   const fmi2String categories[]) {
    Vector<String> list{Allocator<String>(component.memory)};
    list.reserve(nCategories);
    for (std::size_t i = 0; i < nCategories; ++i) {
        if (categories[i] == nullptr)
            throw std::invalid_argument("fmi2SetDebugLogging: category " + std::to_string(i) +
                                        " is null");
        list.push_back(CopyString(component.memory, categories[i]));
    }
    component.loggerSettings->debugLogging = loggingOn == fmi2True;
    component.loggerSettings->categories.swap(list);
}

} // namespace cppfmu
