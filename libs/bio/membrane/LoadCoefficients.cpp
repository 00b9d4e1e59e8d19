#include "LoadCoefficients.h"

#include "PhysicalConstants.h"

#include <algorithm>
#include <cmath>

namespace membrane {

double PlateDragCoefficient(double theta) {
    const double lambda = 0.5 - theta / (2.0 * kPi), mu = lambda + 0.5;
    double S = 0.0;
    for (int i = 0; i <= 100; ++i)
        S += 0.5 * (1.0 / (lambda + i) - 1.0 / (mu + i));
    return theta * theta / (kPi * (S * theta * theta / (kPi * kPi) + theta / (2.0 * kPi) + 0.25));
}

double CylinderWakeCoefficient(double filling) {
    const double empty = 1.0 - filling;
    return 1.42 - 0.78 * std::exp(-313.66 * empty * empty * empty);
}

double ScreenDragCoefficient(double speed, double twine, double Sn) {
    const double Re = std::min(std::max(speed * twine / ((1.0 - Sn) * 1e-6), 31.623), 1e4);
    const double x = std::log10(Re);
    const double c[8] = {-78.46675, 254.73873, -327.8864, 223.64577,
                         -87.92234, 20.00769,  -2.44894,  0.12479};
    double Cd = 0.0;
    for (int k = 7; k >= 0; --k)
        Cd = Cd * x + c[k];
    return Cd * Sn * (2.0 - Sn) / (2.0 * (1.0 - Sn) * (1.0 - Sn));
}

Ogre::ColourValue StressColour(double s, double S) {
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
