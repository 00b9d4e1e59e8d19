/*
 * Blends two direction signals as weighted unit vectors and can also sum two magnitudes, reading
 * the inputs afresh at each output call. The constructor reads the parameters and decides which
 * ports exist. Both output functions keep their result in a member and return its address, so the
 * next call of the same output overwrites the value.
 */
#include "AdaptiveDirection.h"

#include "DirectionLimit.h"
#include "ISignalPort.h"
#include "PhysicalConstants.h"

#include <cmath>

AdaptiveDirection::AdaptiveDirection(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetDoubleDefault("MaximumRelDirection", &maxDeviation, kPi);
    creator->RegisterInputPort("RefDirection", 1, &reference);
    creator->RegisterInputPort("AdaDirection", 1, &adaptive);
    creator->RegisterInputPort("Rate", 1, &rate);
    creator->RegisterOutputPort("OutDirection", 1, AsOutputFn(&AdaptiveDirection::OutDirection));
    creator->GetBoolDefault("SetMagnitude", &setMagnitude, false);
    // OutMagnitude reads ports that exist only with this switch, so it is registered under the
    // same condition.
    if (setMagnitude) {
        creator->RegisterInputPort("RefMagnitude", 1, &refMagnitude);
        creator->RegisterInputPort("AdaMagnitude", 1, &adaMagnitude);
        creator->RegisterOutputPort("OutMagnitude", 1,
                                    AsOutputFn(&AdaptiveDirection::OutMagnitude));
        creator->GetDoubleDefault("MinMagnitude", &minMagnitude, 0.0);
    }
}

const double* AdaptiveDirection::OutDirection(double T, const double* X) {
    const double w = rate->GetValues(T, X)[0];
    const double a = adaptive->GetValues(T, X)[0];
    const double r = reference->GetValues(T, X)[0];
    const double keep = 1.0 - std::fabs(w);
    // Adding vectors instead of angles avoids the jump at +-pi: w = 0.5, a = 3.1 and r = -3.1 give
    // phi = pi, where averaging the angles would give 0.
    const double phi =
        std::atan2(w * std::sin(a) + keep * std::sin(r), w * std::cos(a) + keep * std::cos(r));
    direction = LimitDirection(phi, r, maxDeviation);
    return &direction;
}

const double* AdaptiveDirection::OutMagnitude(double T, const double* X) {
    const double s = refMagnitude->GetValues(T, X)[0] + adaMagnitude->GetValues(T, X)[0];
    magnitude = minMagnitude > s ? minMagnitude : s;
    return &magnitude;
}
