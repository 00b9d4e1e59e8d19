#pragma once

#include <string>

class ISimObjectCreator;

namespace baselib {

// The run's end time [s]: the last element of the integrator options' output-time text
// ("0,0:1:10,10" ends at 10), whitespace and letter case ignored; "inf" gives +infinity.
// An empty text is an error through the creator; a last element that is no number throws
// std::invalid_argument.
double ReadEndTime(ISimObjectCreator* creator, const std::string& objectName);

} // namespace baselib
