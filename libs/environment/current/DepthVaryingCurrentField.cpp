/*
 * Turns speeds and directions into one velocity vector per level at construction, so that a query
 * needs only a level search and a linear mix.
 */
#include "DepthVaryingCurrentField.h"

#include "LevelSearch.h"

#include <cmath>

DepthVaryingCurrentField::DepthVaryingCurrentField(std::vector<double> speeds_,
                                                   std::vector<double> directions_,
                                                   std::vector<double> levels_, int n_)
    : speeds(std::move(speeds_)), directions(std::move(directions_)), n(n_),
      levels(std::move(levels_)), largestDepth(n_ > 0 ? levels[static_cast<size_t>(n_ - 1)] : 0.0) {
    for (size_t k = 0; k < static_cast<size_t>(n > 0 ? n : 0); ++k) {
        vx.push_back(speeds[k] * std::cos(directions[k]));
        vy.push_back(speeds[k] * std::sin(directions[k]));
    }
}

void DepthVaryingCurrentField::GetCurrent(double, const double*, const Vec3& pos, Vec3& out) {
    out = {0.0, 0.0, 0.0};
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z) || n < 1 ||
        pos.z >= largestDepth)
        return;
    double fz = 0.0;
    const int k = environment::FindLevel(levels.data(), n, pos.z, fz);
    // With a single level there is nothing to mix with, and fz is unset.
    if (k == n - 1)
        return;
    // Halfway between 1 m/s along x and 1 m/s along y this gives (0.5, 0.5), about 0.71 m/s.
    const size_t a = static_cast<size_t>(k);
    out.x = (1.0 - fz) * vx[a] + fz * vx[a + 1];
    out.y = (1.0 - fz) * vy[a] + fz * vy[a + 1];
}
