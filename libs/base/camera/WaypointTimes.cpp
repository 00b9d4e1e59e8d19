/*
 * Checks waypoint times pair by pair and raises a parameter error for a pair that does not
 * increase.
 */
#include "WaypointTimes.h"

#include "ISimObjectCreator.h"
#include "StringUtils.h"

void RequireIncreasingTimes(ISimObjectCreator* creator, const std::string& parameter,
                            const std::vector<double>& times) {
    // Lists of zero or one element pass. The negated comparison also catches NaN, which a test
    // with <= would let through. Elements are reported counting from 1: times 0, 5, 5 name
    // elements 2 and 3.
    for (size_t i = 1; i < times.size(); ++i)
        if (!(times[i] > times[i - 1]))
            creator->RaiseParameterError(
                parameter, "waypoint times must increase, got " + FormatDouble("%g", times[i]) +
                               " after " + FormatDouble("%g", times[i - 1]) + " (elements " +
                               IntToString(static_cast<int>(i)) + " and " +
                               IntToString(static_cast<int>(i + 1)) + ")");
}
