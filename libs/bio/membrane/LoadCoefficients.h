#pragma once

#include <Ogre.h>

namespace membrane {

// Load coefficients that the membranes share.

// The normal-force coefficient of a flat plate inclined at theta [rad] to the flow
// (theta = pi/2 standing across it), from the free-streamline solution with its
// digamma-function series summed over 101 terms.
double PlateDragCoefficient(double theta);

// The pressure coefficient of a circular cylinder's wall in a steady flow: 1 - 4 sin^2 psi on
// the upstream half, with psi the angle from the stagnation line, and the wake pressure
// -1/3 - wake behind it. delta = azimuth - flow direction [rad], both from x towards y;
// this form takes its cosine and sine.
inline double CylinderPressureCoefficient(double cosDelta, double sinDelta, double wake) {
    // psi = |pi - delta| taken into [0, pi]: sin^2 psi = sin^2 delta, and psi <= pi/2 on the
    // upstream half, where cos delta <= 0.
    if (cosDelta <= 0.0)
        return 1.0 - 4.0 * sinDelta * sinDelta;
    return -1.0 / 3.0 - wake;
}

// The wake coefficient of a bag or tank at a filling ratio (1: full).
double CylinderWakeCoefficient(double filling);

// The stress colour scale of the membrane displays: blue at 0, green at half the reference
// S, yellow at three quarters and red at S, beyond S continuing unclamped; blue throughout
// when S is not positive.
Ogre::ColourValue StressColour(double stress, double reference);

} // namespace membrane
