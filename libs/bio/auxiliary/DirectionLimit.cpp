#include "DirectionLimit.h"

#include <cmath>

double LimitDirection(double phi, double r, double maxDeviation) {
    const double pi = 3.14159265358979323846;
    double delta = phi - std::atan2(std::sin(r), std::cos(r));
    if (delta > pi)
        delta -= 2 * pi;
    if (delta < -pi)
        delta += 2 * pi;
    if (std::fabs(delta) > maxDeviation)
        return delta > 0 ? r + maxDeviation : r - maxDeviation;
    return r + delta;
}
