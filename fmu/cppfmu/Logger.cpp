/*
 * Formats message text and passes messages to the master's callback. Log asks Enabled first and
 * then goes through LogUnfiltered, the one place that calls the callback.
 */
#include "Logger.h"

#include "LogCategories.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace cppfmu {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it gets a copy and the writing pass keeps
    // the original.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One extra character for the terminating null, trimmed afterwards: "%d" with 42 measures
        // 2, grows to 3 and ends at 2. A formatting error or empty result yields an empty string.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

Logger::Logger(fmi2ComponentEnvironment environment, Memory memory, const char* instanceName,
               fmi2CallbackLogger callback, std::shared_ptr<Settings> settings)
    : environment_(environment), memory_(memory), instanceName_(CopyString(memory, instanceName)),
      callback_(callback), settings_(std::move(settings)) {}

bool Logger::Enabled(fmi2Status status, const char* category) const noexcept {
    if (!settings_ || !settings_->filtered)
        return true;
    const char* statusCategory = StatusCategory(status);
    // With only "logStatusError" enabled, a "DoStep" message passes as fmi2Error but not as
    // fmi2Warning.
    for (const String& enabled : settings_->categories)
        if (enabled == category || enabled == "logAll" ||
            (statusCategory != nullptr && enabled == statusCategory))
            return true;
    return false;
}

void Logger::Log(fmi2Status status, const char* category, const char* text) const noexcept {
    if (Enabled(status, category))
        LogUnfiltered(status, category, text);
}

void Logger::LogUnfiltered(fmi2Status status, const char* category,
                           const char* text) const noexcept {
    if (callback_ != nullptr)
        callback_(environment_, instanceName_.c_str(), status, category, "%s", text);
}

} // namespace cppfmu
