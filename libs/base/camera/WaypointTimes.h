#pragma once

#include <string>
#include <vector>

class ISimObjectCreator;

// Waypoint times must increase strictly: a segment of zero or negative length has no
// interpolation. Raises the parameter error naming both values otherwise.
void RequireIncreasingTimes(ISimObjectCreator* creator, const std::string& parameter,
                            const std::vector<double>& times);
