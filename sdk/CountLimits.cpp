/*
 * Lets through a count up to and including the maximum, negative values too, and reports a larger
 * one as a parameter error.
 */
#include "CountLimits.h"

#include "ISimObjectCreator.h"

void RequireCountAtMost(ISimObjectCreator* creator, const std::string& parameter, int64_t value,
                        int64_t maximum) {
    if (value > maximum)
        creator->RaiseParameterError(parameter, "Must be at most " + std::to_string(maximum) +
                                                    ", got " + std::to_string(value) + ".");
}
