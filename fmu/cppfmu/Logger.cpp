#include "Logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace cppfmu {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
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

bool Logger::Enabled(const char* category) const noexcept {
    if (!settings_ || settings_->categories.empty())
        return true;
    for (const String& enabled : settings_->categories)
        if (std::strcmp(enabled.c_str(), category) == 0)
            return true;
    return false;
}

void Logger::Log(fmi2Status status, const char* category, const char* text) const noexcept {
    if (callback_ == nullptr || !Enabled(category))
        return;
    callback_(environment_, instanceName_.c_str(), status, category, "%s", text);
}

} // namespace cppfmu
