#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ISimObjectCreator;

namespace baselib {

// "PortWidth" with default 1; a negative width, or one above kMaxPortWidth (CountLimits.h),
// is refused.
int ReadPortWidth(ISimObjectCreator* creator);
// A count read from a parameter must not be negative: buffers and port lists are sized
// with it. The blocks' own text, "Must be 0 or more, got <value>", which the other
// libraries' RequireNonNegativeCount words differently.
void RequireNonNegative(ISimObjectCreator* creator, const std::string& parameter, int value);
// The same, and at most maximum (RequireCountAtMost).
void RequireCount(ISimObjectCreator* creator, const std::string& parameter, int value,
                  int64_t maximum);
// Adds the width of one more port to the width of the port they make together, refusing a
// sum above kMaxPortWidth with an error on parameter (the width that passes it).
void AddPortWidth(ISimObjectCreator* creator, const std::string& parameter, int width, int& total);

// Numbers of a list written with blanks, commas or both, each read whole ("inf" and "-inf"
// are numbers, "nan" is not). Reading stops at the first text that is not a number, which
// goes to bad when given: a bad element must not vanish and shift the ones after it.
std::vector<double> ParseValueList(const std::string& text, std::string* bad = nullptr);

// A per-element parameter given either once for every element or once per element.
class ValueList {
public:
    // Parses text for a port of width elements; any other count is a parameter error on
    // parameter.
    ValueList(ISimObjectCreator* creator, const std::string& parameter, const std::string& text,
              int width);
    double operator[](int i) const { return single_ ? first_ : values_[i]; }
    bool Single() const { return single_; }
    // The value of every element, the single value copied into each.
    std::vector<double> Expanded(int width) const;

private:
    // A single value is kept in the object (the vector is then empty): blocks that hold
    // one lie closer together in memory.
    std::vector<double> values_;
    double first_ = 0.0;
    bool single_ = false;
};

} // namespace baselib
