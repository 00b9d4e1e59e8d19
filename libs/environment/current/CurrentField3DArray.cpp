/*
 * Blends the eight grid nodes around a point into one velocity. The constructor takes over the
 * arrays and derives the extents; a query first rejects points without a full cell around them,
 * then locates the cell with the helpers of LevelSearch.h and sums the weighted corners. Queries
 * change no member.
 */
#include "CurrentField3DArray.h"

#include "LevelSearch.h"

#include <cmath>

CurrentField3DArray::CurrentField3DArray(std::vector<double> u_, std::vector<double> v_,
                                         std::vector<double> w_, int nx_, int ny_, int nz_,
                                         std::vector<double> levels_, double dx_, double dy_)
    : u(std::move(u_)), v(std::move(v_)), w(std::move(w_)), nx(nx_), ny(ny_), nz(nz_),
      levels(std::move(levels_)), dx(dx_), dy(dy_), xExtent((nx_ - 1) * dx_),
      yExtent((ny_ - 1) * dy_), largestDepth(nz_ > 0 ? levels[static_cast<size_t>(nz_ - 1)] : 0.0) {
}

void CurrentField3DArray::GetCurrent(double, const double*, const Vec3& pos, Vec3& out) {
    // Cleared first, so each early return below means no current.
    out = {0.0, 0.0, 0.0};
    // No index may come from a value that is not finite.
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z) || nz < 1)
        return;
    if (std::abs(pos.x) >= xExtent / 2.0 || std::abs(pos.y) >= yExtent / 2.0 ||
        pos.z >= largestDepth)
        return;
    double fz = 0.0;
    const int k = environment::FindLevel(levels.data(), nz, pos.z, fz);
    // Reached with a single level, where no deeper node exists and fz is unset.
    if (k == nz - 1)
        return;

    const double xs = pos.x + xExtent / 2.0;
    const double ys = pos.y + yExtent / 2.0;
    int ix, iy;
    const double fx = environment::FindCell(xs, dx, nx, ix);
    const double fy = environment::FindCell(ys, dy, ny, iy);

    const size_t sx = 1;
    const size_t sy = static_cast<size_t>(nx);
    const size_t sz = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    const size_t base =
        static_cast<size_t>(k) * sz + static_cast<size_t>(iy) * sy + static_cast<size_t>(ix);
    const double wx[2] = {1.0 - fx, fx};
    const double wy[2] = {1.0 - fy, fy};
    const double wz[2] = {1.0 - fz, fz};
    // The bits of c choose the corner: c = 5 (binary 101) gives a = 1, b = 0, d = 1, one node on
    // in x and one level deeper.
    for (size_t c = 0; c < 8; ++c) {
        const size_t a = c & 1, b = (c >> 1) & 1, d = (c >> 2) & 1;
        const size_t node = base + a * sx + b * sy + d * sz;
        const double weight = wx[a] * wy[b] * wz[d];
        out.x += weight * u[node];
        out.y += weight * v[node];
        out.z += weight * w[node];
    }
}
