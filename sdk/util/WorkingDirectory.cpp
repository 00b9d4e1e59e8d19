/*
 * Asks getcwd for the directory, with one byte beyond maxLength for the ending zero.
 */
#include "WorkingDirectory.h"

#include <unistd.h>
#include <vector>

std::string CurrentDirectory(const std::string& fallback, std::size_t maxLength) {
    std::vector<char> buffer(maxLength + 1);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return fallback;
    return buffer.data();
}
