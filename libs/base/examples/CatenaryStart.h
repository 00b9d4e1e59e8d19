#pragma once

#include "Catenary.h"

#include <string>

class ISimObjectCreator;

// The catenary of length L from A to B that an example cable starts on, with the object's
// messages: an Info when the length does not exceed the distance of the ends (a straight
// start), a Warning when the solution stopped at its iteration bound. Ends not yet known
// (NaN) give NaN points silently.
Catenary CatenaryStart(const double* A, const double* B, double L, const std::string& object,
                       ISimObjectCreator* creator);
