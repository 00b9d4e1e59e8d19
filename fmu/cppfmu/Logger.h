#pragma once

// The component's logger: lines go to the master's logger callback unless the master has
// narrowed the enabled categories with fmi2SetDebugLogging (LogCategories.h).

#include "Fmi2Types.h"
#include "Memory.h"

#include <memory>
#include <string>

namespace cppfmu {

// printf-style formatting into a string, for texts built from the slave's message formats.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Logger {
public:
    // Shared by the component's logger and every copy of it.
    struct Settings {
        explicit Settings(Memory memory) : categories(Allocator<String>(memory)) {}
        bool debugLogging = false; // (loggingOn == fmi2True); nothing reads it
        bool filtered = false;     // false: every category is enabled
        Vector<String> categories; // the enabled ones when filtered, each a known category
    };

    Logger(fmi2ComponentEnvironment environment, Memory memory, const char* instanceName,
           fmi2CallbackLogger callback, std::shared_ptr<Settings> settings);

    // Hands text to the master unless the category is filtered out. The text always goes
    // as the argument of a "%s" format: names and engine messages may hold '%'.
    void Log(fmi2Status status, const char* category, const char* text) const noexcept;
    void Log(fmi2Status status, const char* category, const std::string& text) const noexcept {
        Log(status, category, text.c_str());
    }
    // Past the filter: what the master must see whatever it enabled.
    void LogUnfiltered(fmi2Status status, const char* category, const char* text) const noexcept;

    const std::shared_ptr<Settings>& SharedSettings() const noexcept { return settings_; }
    Memory GetMemory() const noexcept { return memory_; }
    const char* InstanceName() const noexcept { return instanceName_.c_str(); }

private:
    bool Enabled(fmi2Status status, const char* category) const noexcept;

    fmi2ComponentEnvironment environment_;
    Memory memory_;
    String instanceName_;
    fmi2CallbackLogger callback_;
    std::shared_ptr<Settings> settings_;
};

} // namespace cppfmu
