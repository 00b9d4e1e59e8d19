#pragma once

#include <algorithm>
#include <cmath>

// The normal drag coefficient of a net screen of solidity Sn <= 0.5 from the drag of its
// twines: a twine of diameter d [m] in the relative flow of speed v [m/s] has the cylinder
// drag coefficient of a polynomial fit in x = log10 Re, with Re = v d / ((1 - Sn) nu), the
// flow sped up through the screen's openings and Re held to the fit's range 10^1.5 ... 10^4;
// the screen's coefficient is that times Sn (2 - Sn) / (2 (1 - Sn)^2). Inline: net models ask
// for it per node or element in their derivatives.

// The kinematic viscosity of water that the fit's Reynolds number is formed with [m^2/s]:
// the round value, not the physical one (kWaterViscosity).
constexpr double kTwineFitViscosity = 1e-6;

// How the polynomial is evaluated. The two agree but for the last bits: each net keeps the
// form its results were made with.
enum class TwineFitForm {
    Horner, // nested multiplication
    Powers  // a sum of coefficients times std::pow(x, k)
};

inline double NetScreenDragCoefficient(double speed, double twine, double solidity,
                                       TwineFitForm form) {
    const double Re =
        std::clamp(speed * twine / ((1.0 - solidity) * kTwineFitViscosity), 31.623, 1e4);
    const double x = std::log10(Re);
    const double c[8] = {-78.46675, 254.73873, -327.8864, 223.64577,
                         -87.92234, 20.00769,  -2.44894,  0.12479};
    double Cc = 0.0;
    if (form == TwineFitForm::Horner) {
        for (int k = 7; k >= 0; --k)
            Cc = Cc * x + c[k];
    } else {
        Cc = c[0] + c[1] * x + c[2] * std::pow(x, 2) + c[3] * std::pow(x, 3) +
             c[4] * std::pow(x, 4) + c[5] * std::pow(x, 5) + c[6] * std::pow(x, 6) +
             c[7] * std::pow(x, 7);
    }
    return Cc * solidity * (2.0 - solidity) / (2.0 * (1.0 - solidity) * (1.0 - solidity));
}
