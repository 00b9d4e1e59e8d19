#pragma once

#include <chrono>
#include <string>

// The time point cut to whole seconds, in local time, written with a strftime format.
std::string FormatTimeStamp(const std::string& format, std::chrono::system_clock::time_point when);
