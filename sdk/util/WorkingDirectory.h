#pragma once

#include <cstddef>
#include <string>

// The directory the process runs in as the system reports it, for file-creation messages and
// default data folders: the fallback when it cannot be read or is longer than maxLength
// characters.
std::string CurrentDirectory(const std::string& fallback = std::string(),
                             std::size_t maxLength = 4095);
