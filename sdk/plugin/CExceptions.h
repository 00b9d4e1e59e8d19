#pragma once

#include "KorvoExport.h"

#include <stdexcept>
#include <string>

// The one exception type that engine and model code raise and that crosses between the
// engine and the model libraries. It carries only its message.
class KORVO_API CExceptions : public std::runtime_error {
public:
    explicit CExceptions(const std::string& message) : std::runtime_error(message) {}
    explicit CExceptions(const char* message) : std::runtime_error(message) {}
};
