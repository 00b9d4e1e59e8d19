#include "BlockParameters.h"

#include "CountLimits.h"
#include "ISimObjectCreator.h"
#include "StringUtils.h"

#include <cctype>

namespace baselib {

int ReadPortWidth(ISimObjectCreator* creator) {
    int width = 1;
    creator->GetIntDefault("PortWidth", &width, 1);
    RequireCount(creator, "PortWidth", width, kMaxPortWidth);
    return width;
}

void RequireNonNegative(ISimObjectCreator* creator, const std::string& parameter, int value) {
    if (value < 0)
        creator->RaiseParameterError(parameter, "Must be 0 or more, got " + IntToString(value));
}

void RequireCount(ISimObjectCreator* creator, const std::string& parameter, int value,
                  int64_t maximum) {
    RequireNonNegative(creator, parameter, value);
    RequireCountAtMost(creator, parameter, value, maximum);
}

void AddPortWidth(ISimObjectCreator* creator, const std::string& parameter, int width, int& total) {
    const int64_t sum = static_cast<int64_t>(total) + width;
    if (sum > kMaxPortWidth)
        creator->RaiseParameterError(
            parameter, "The port widths add up to " + std::to_string(sum) + ", more than the " +
                           std::to_string(kMaxPortWidth) + " elements a port may have.");
    total = static_cast<int>(sum);
}

std::vector<double> ParseValueList(const std::string& text) {
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',')
            c = ' ';
    std::vector<double> values;
    const char* p = spaced.c_str();
    for (;;) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '\0')
            break;
        const char* end = p;
        const double value = CStringToDouble(p, &end);
        if (end == p)
            break;
        values.push_back(value);
        p = end;
    }
    return values;
}

ValueList::ValueList(ISimObjectCreator* creator, const std::string& parameter,
                     const std::string& text, int width)
    : values_(ParseValueList(text)) {
    const int n = static_cast<int>(values_.size());
    if (n == 1)
        single_ = true;
    else if (n != width)
        creator->RaiseParameterError(parameter, "Number of values must be 1 or match <PortWidth>");
}

std::vector<double> ValueList::Expanded(int width) const {
    std::vector<double> all(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        all[static_cast<size_t>(i)] = (*this)[i];
    return all;
}

std::string ToLower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace baselib
