/*
 * Compares parameter values with their limits and, on a breach, passes the parameter's name and a
 * composed message to the logger's RaiseParameterError. The checks keep no state and build their
 * text only on failure.
 */
#include "ParameterChecks.h"

#include "ISimObjectCreator.h"
#include "StringUtils.h"

#include <cmath>

void RequirePositive(ISimObjectLogger& logger, const std::string& parameter, double value) {
    // The negated comparison refuses NaN, for which value > 0.0 is false; isfinite is there for
    // positive infinity.
    if (!(value > 0.0) || !std::isfinite(value))
        logger.RaiseParameterError(parameter,
                                   "must be greater than 0, got " + DoubleToString(value, 6));
}

void RequireFinite(ISimObjectLogger& logger, const std::string& parameter, const double* values,
                   int count) {
    // The message counts from 1, so a NaN in values[2] of three is reported as "(value 3)". A
    // count of 0 checks nothing.
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(values[k]))
            logger.RaiseParameterError(
                parameter,
                "must be a finite number, got " + DoubleToString(values[k], 6) +
                    (count > 1 ? " (value " + std::to_string(k + 1) + ")" : std::string()));
}

void RequireCount(ISimObjectLogger& logger, const std::string& parameter, int64_t value,
                  int64_t least, int64_t most) {
    if (value < least || value > most)
        logger.RaiseParameterError(parameter, "must be from " + std::to_string(least) + " to " +
                                                  std::to_string(most) + ", got " +
                                                  std::to_string(value));
}

void RequireNonNegativeCount(ISimObjectLogger& logger, const std::string& parameter, int64_t value,
                             int64_t most) {
    if (value < 0)
        logger.RaiseParameterError(parameter, "must be 0 or more, got " + std::to_string(value));
    // A value of most + 1 is reported in RequireCount's words, with 0 as the lower limit.
    RequireCount(logger, parameter, value, 0, most);
}

void RequireCountAtMost(ISimObjectLogger& logger, const std::string& parameter, int64_t value,
                        int64_t most) {
    if (value > most)
        logger.RaiseParameterError(parameter, "Must be at most " + std::to_string(most) + ", got " +
                                                  std::to_string(value) + ".");
}

void RequireSize(ISimObjectLogger& logger, const std::string& parameter, double count, double most,
                 const std::string& what) {
    // The negation also refuses a NaN count, which a plain count > most would let through.
    if (!(count <= most))
        logger.RaiseParameterError(parameter, "gives " + DoubleToString(count, 6) + " " + what +
                                                  ", more than the " + DoubleToString(most, 6) +
                                                  " allowed");
}
