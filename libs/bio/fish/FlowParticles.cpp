/*
 * Lays out a regular lattice of particle emitters and maps a wake value to a colour; the two
 * functions share no state.
 */
#include "FlowParticles.h"

#include <algorithm>
#include <cmath>

namespace Fish {

bool MakeEmitterLattice(const double size[3], const double origin[3], const double dimensions[3],
                        EmitterLattice& lattice) {
    lattice = EmitterLattice{};
    // Counted in double first: a fine spacing must not overflow an int.
    const double nx = std::ceil(dimensions[0] * 0.5 / size[0]);
    const double ny = std::ceil(dimensions[1] * 0.5 / size[1]);
    const double nz = std::trunc(std::ceil(dimensions[2] / size[2]));
    const double counts[3] = {std::max(0.0, 2.0 * nx + 1.0), std::max(0.0, 2.0 * ny + 1.0),
                              std::max(0.0, nz)};
    // Negated so that a NaN product, such as an infinite count times zero, is refused as well.
    if (!(counts[0] * counts[1] * counts[2] < kMaxEmitters))
        return false;
    for (int a = 0; a < 3; ++a) {
        lattice.Counts[a] = static_cast<int>(counts[a]);
        lattice.Spacing[a] = size[a];
        lattice.Origin[a] = origin[a];
    }
    // nx points lie on either side: dimension 10 at spacing 2 gives nx = ceil(2.5) = 3, so 7
    // points starting 6 below the origin.
    lattice.Origin[0] -= 2.0 * nx * size[0] * 0.5;
    lattice.Origin[1] -= 2.0 * ny * size[1] * 0.5;
    return true;
}

void WakeColour(double w, double top, float rgb[3]) {
    // Four equal bands: top = 8 gives q = 2, and w = 3 gives (0, 1, 0.5).
    const double q = 0.25 * top;
    double r, g, b;
    if (w <= q) {
        r = 0, g = w / q, b = 1;
    } else if (w <= 2 * q) {
        r = 0, g = 1, b = 1 - (w - q) / q;
    } else if (w <= 3 * q) {
        r = (w - 2 * q) / q, g = 1, b = 0;
    } else if (w <= top) {
        r = 1, g = 1 - 0.75 * (w - 3 * q) / q, b = 0;
    } else {
        r = 1, g = 0.25, b = 0;
    }
    rgb[0] = static_cast<float>(r);
    rgb[1] = static_cast<float>(g);
    rgb[2] = static_cast<float>(b);
}

} // namespace Fish
