/*
 * Limits how far a direction may turn from a reference, measured the short way round the circle.
 */
#include "DirectionLimit.h"

#include "PhysicalConstants.h"

#include <cmath>

double LimitDirection(double phi, double r, double maxDeviation) {
    double delta = phi - std::atan2(std::sin(r), std::cos(r));
    // For r = 3 and phi = -3, delta is -6 and becomes about 0.283 below.
    if (delta > kPi)
        delta -= 2 * kPi;
    if (delta < -kPi)
        delta += 2 * kPi;
    if (std::fabs(delta) > maxDeviation)
        return delta > 0 ? r + maxDeviation : r - maxDeviation;
    return r + delta;
}
