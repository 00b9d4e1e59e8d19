#pragma once

namespace Fish {

// The emitters of a population's flow-particle cloud: a lattice of Counts[0] x Counts[1] x
// Counts[2] points Spacing apart from Origin, x outermost and z innermost.
struct EmitterLattice {
    int Counts[3] = {0, 0, 0};
    double Origin[3] = {};  // [m]
    double Spacing[3] = {}; // [m]

    int Size() const { return Counts[0] * Counts[1] * Counts[2]; }
    int Index(int i, int j, int k) const { return (i * Counts[1] + j) * Counts[2] + k; }
    void Position(int i, int j, int k, double out[3]) const {
        out[0] = Origin[0] + i * Spacing[0];
        out[1] = Origin[1] + j * Spacing[1];
        out[2] = Origin[2] + k * Spacing[2];
    }
};

// Ogre numbers a particle system's emitters with 16 bits.
constexpr double kMaxEmitters = 65536.0;

// The lattice of spacing `size` over `dimensions` from `origin`: symmetric across x and y
// about the origin, which moves to the lattice's first point, and downwards in z. Returns
// false, leaving the lattice empty, when it would hold kMaxEmitters emitters or more.
bool MakeEmitterLattice(const double size[3], const double origin[3], const double dimensions[3],
                        EmitterLattice& lattice);

// The colour of wake value w on the scale from blue at 0 through cyan, green and yellow to
// orange at top and above.
void WakeColour(double w, double top, float rgb[3]);

} // namespace Fish
