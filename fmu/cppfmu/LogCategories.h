#pragma once

// The log categories of the unit, as its modelDescription.xml declares them and as
// fmi2SetDebugLogging takes them. A message has one category (the text it reaches the
// master's logger with) and a status; a list of categories lets a message through when it
// names the message's category, "logAll", or the status category of the message's status.

#include "Fmi2Types.h"

#include <cstring>

namespace cppfmu {

struct LogCategory {
    const char* name;
    const char* description;
};

inline constexpr LogCategory kLogCategories[] = {
    {"logStatusWarning", "Every message of status fmi2Warning"},
    {"logStatusDiscard", "Every message of status fmi2Discard"},
    {"logStatusError", "Every message of status fmi2Error: refused calls and failures"},
    {"logStatusFatal", "Every message of status fmi2Fatal"},
    {"logAll", "Every message"},
    {"cppfmu", "Functions and status inquiries the unit does not offer"},
    {"DoStep", "Communication steps the engine did not finish"},
    {"ERROR", "Errors of the engine's calls during a step or while it stops"},
    {"info", "Notes on where the unit runs: the host program, the folder it writes into"},
};

inline const LogCategory* FindLogCategory(const char* name) noexcept {
    for (const LogCategory& category : kLogCategories)
        if (std::strcmp(category.name, name) == 0)
            return &category;
    return nullptr;
}

// The status category of a status: "logStatusError" for fmi2Error; null for fmi2OK and
// fmi2Pending, whose messages only their own category or "logAll" lets through.
inline const char* StatusCategory(fmi2Status status) noexcept {
    switch (status) {
    case fmi2Warning:
        return "logStatusWarning";
    case fmi2Discard:
        return "logStatusDiscard";
    case fmi2Error:
        return "logStatusError";
    case fmi2Fatal:
        return "logStatusFatal";
    default:
        return nullptr;
    }
}

} // namespace cppfmu
