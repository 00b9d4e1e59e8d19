#pragma once

#include "CEnvironment.h"

#include <vector>

// A steady current on a regular grid, interpolated trilinearly. The grid is centred on the
// origin horizontally (node ix at x = ix dx - (nx - 1) dx / 2, likewise y) and runs down
// through the given level depths. Points on or outside the outer boundary, at or below the
// deepest level, or with a coordinate that is not finite get no current. Above the water
// the surface level's values apply.
class CurrentField3DArray : public ICurrentField {
public:
    // u, v, w: nx ny nz node velocities [m/s], node (ix, iy, k) at k nx ny + iy nx + ix;
    // levels: nz depths [m], ascending; dx, dy: node spacing [m].
    CurrentField3DArray(std::vector<double> u_, std::vector<double> v_, std::vector<double> w_,
                        int nx_, int ny_, int nz_, std::vector<double> levels_, double dx_,
                        double dy_);

    void GetCurrent(double T, const double* X, const Vec3& pos, Vec3& out) override;

private:
    std::vector<double> u, v, w; // [m/s]
    int nx, ny, nz;
    std::vector<double> levels; // [m]
    double dx, dy;              // [m]
    double xExtent, yExtent;    // (n - 1) spacing [m]
    double largestDepth;        // [m]
};
