/*
 * Evaluates plate drag, cylinder wake pressure and a stress colour ramp, each from its arguments
 * alone.
 */
#include "LoadCoefficients.h"

#include "PhysicalConstants.h"

#include <cmath>

namespace membrane {

double PlateDragCoefficient(double theta) {
    // theta must stay below pi to keep lambda positive; at pi/2 lambda is 0.25 and the result
    // about 0.88.
    const double lambda = 0.5 - theta / (2.0 * kPi), mu = lambda + 0.5;
    double S = 0.0;
    for (int i = 0; i <= 100; ++i)
        S += 0.5 * (1.0 / (lambda + i) - 1.0 / (mu + i));
    return theta * theta / (kPi * (S * theta * theta / (kPi * kPi) + theta / (2.0 * kPi) + 0.25));
}

double CylinderWakeCoefficient(double filling) {
    // A full bag gives 1.42 - 0.78 = 0.64, an empty one 1.42.
    const double empty = 1.0 - filling;
    return 1.42 - 0.78 * std::exp(-313.66 * empty * empty * empty);
}

Ogre::ColourValue StressColour(double s, double S) {
    // The negated test also sends a NaN S to blue.
    if (!(S > 1e-8))
        return Ogre::ColourValue(0.0f, 0.0f, 1.0f, 1.0f);
    const double half = 0.5 * S, quarter = 0.25 * S;
    if (s <= half)
        return Ogre::ColourValue(0.0f, float(s / half), float(1.0 - s / half), 1.0f);
    if (s <= 0.75 * S)
        return Ogre::ColourValue(float((s - half) / quarter), 1.0f, 0.0f, 1.0f);
    return Ogre::ColourValue(1.0f, float(1.0 - (s - 0.75 * S) / quarter), 0.0f, 1.0f);
}

} // namespace membrane
