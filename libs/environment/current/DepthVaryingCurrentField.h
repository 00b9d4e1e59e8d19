#pragma once

#include "CEnvironment.h"

#include <vector>

// A horizontal current given by speed and direction at a list of depths; between two levels
// the levels' velocity vectors (not their speeds and directions) are mixed linearly. No
// current at and below the deepest level; above the water the surface level's values.
class DepthVaryingCurrentField : public ICurrentField {
public:
    // speeds [m/s], directions the water flows to [rad, from x towards y] and ascending level
    // depths [m], n values each.
    DepthVaryingCurrentField(std::vector<double> speeds_, std::vector<double> directions_,
                             std::vector<double> levels_, int n_);

    void GetCurrent(double T, const double* X, const Vec3& pos, Vec3& out) override;

private:
    std::vector<double> speeds;     // [m/s]
    std::vector<double> directions; // [rad]
    int n;
    std::vector<double> levels; // [m]
    double largestDepth;        // [m]
    // Each level's velocity, computed once.
    std::vector<double> vx, vy; // [m/s]
};
