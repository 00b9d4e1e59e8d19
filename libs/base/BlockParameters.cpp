/*
 * Reads and checks the sizes and per-element values that blocks take from their parameters. Widths
 * and counts are checked for sign and then against a maximum before a block sizes anything by
 * them, and errors are raised through the creator under the name of the parameter. Value lists go
 * through ParseValueList, which stops at the first bad token, and ValueList turns that token or a
 * wrong number of values into a parameter error. ValueList then answers by index whether one value
 * or one per element was given.
 */
#include "BlockParameters.h"

#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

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
    // The sign goes first, so that a negative value gets this library's own wording.
    RequireNonNegative(creator, parameter, value);
    RequireCountAtMost(*creator, parameter, value, maximum);
}

void AddPortWidth(ISimObjectCreator* creator, const std::string& parameter, int width, int& total) {
    // Added in 64 bits: two large int widths could overflow an int before the comparison. The
    // narrowing below is reached with a sum that fits.
    const int64_t sum = static_cast<int64_t>(total) + width;
    if (sum > kMaxPortWidth)
        creator->RaiseParameterError(
            parameter, "The port widths add up to " + std::to_string(sum) + ", more than the " +
                           std::to_string(kMaxPortWidth) + " elements a port may have.");
    total = static_cast<int>(sum);
}

std::vector<double> ParseValueList(const std::string& text, std::string* bad) {
    // Commas count as blanks, so "1, 2,3" gives 1, 2, 3 and "1,,2" gives just 1 and 2. An empty or
    // blank text gives an empty list and leaves bad untouched.
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',')
            c = ' ';
    std::vector<double> values;
    size_t begin = spaced.find_first_not_of(" \t\n\v\f\r");
    while (begin != std::string::npos) {
        size_t end = spaced.find_first_of(" \t\n\v\f\r", begin);
        if (end == std::string::npos)
            end = spaced.size();
        const std::string token = spaced.substr(begin, end - begin);
        double value = 0.0;
        if (!ReadWholeNumber(token, value, true)) {
            if (bad != nullptr)
                *bad = token;
            break;
        }
        values.push_back(value);
        begin = spaced.find_first_not_of(" \t\n\v\f\r", end);
    }
    return values;
}

ValueList::ValueList(ISimObjectCreator* creator, const std::string& parameter,
                     const std::string& text, int width) {
    // A token holds at least one character, so an empty string here means that the whole text was
    // read.
    std::string bad;
    values_ = ParseValueList(text, &bad);
    if (!bad.empty())
        creator->RaiseParameterError(parameter, "the value '" + MessageExcerpt(text) + "' holds '" +
                                                    MessageExcerpt(bad) +
                                                    "', which is not a number");
    const int n = static_cast<int>(values_.size());
    // One value fits whatever the width, even 0; an empty list passes only for width 0.
    if (n == 1) {
        single_ = true;
        first_ = values_[0];
        // Swapping with an empty temporary releases the storage, which clear() would keep.
        std::vector<double>().swap(values_);
    } else if (n != width)
        creator->RaiseParameterError(parameter, "Number of values must be 1 or match <PortWidth>");
}

std::vector<double> ValueList::Expanded(int width) const {
    // The index is not checked: unless a single value is held, width must not exceed the number of
    // values read. It must not be negative either, as the cast would make it huge.
    std::vector<double> all(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        all[static_cast<size_t>(i)] = (*this)[i];
    return all;
}

} // namespace baselib
