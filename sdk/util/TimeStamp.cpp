#include "TimeStamp.h"

#include <ctime>
#include <vector>

std::string FormatTimeStamp(const std::string& format, std::chrono::system_clock::time_point when) {
    if (format.empty())
        return std::string();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return std::string();
    // strftime gives 0 both for "too small" and for an empty result; a buffer far larger
    // than the format can need tells the two apart.
    for (size_t size = 64 + 4 * format.size(); size <= 64 * 1024 + 64 * format.size(); size *= 4) {
        std::vector<char> buffer(size);
        const size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &local);
        if (n > 0)
            return std::string(buffer.data(), n);
    }
    return std::string();
}
