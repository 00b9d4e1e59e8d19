/*
 * Invents land heights for the cells marked dry, working in two scratch grids and leaving the
 * caller's depths untouched until the end, because they serve as the mask of dry cells throughout.
 * A slope pass comes first, then five stages of roughening and smoothing, the first three of them
 * with plateaus. Each sweep reads one grid, writes the other and swaps them, so no cell sees a
 * half-updated neighbour. Wet cells stay 0 in both grids and so act as sea level for the shore.
 */
#include "GridInfo.h"

#include "Random15.h"

#include <algorithm>
#include <cmath>
#include <vector>

void GridInfo::FillMissingDepths(double* depths) const {
    if (nx <= 0 || ny <= 0)
        return;
    const std::size_t cells = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    std::vector<std::size_t> dry;
    for (std::size_t i = 0; i < cells; ++i)
        if (depths[i] == -1.0)
            dry.push_back(i);
    if (dry.empty())
        return;

    // Half the mean spacing: 100 m cells give a rise of 50 m per cell.
    const double a = (dx + dy) / 4.0; // height step per cell of distance from water [m]
    std::vector<double> gridA(cells, 0.0), gridB(cells, 0.0);
    for (std::size_t i : dry)
        gridA[i] = -a;
    std::vector<double>* latest = &gridA;
    std::vector<double>* other = &gridB;
    auto swap = [&] { std::swap(latest, other); };

    // Neighbours clamped at the border.
    auto neighbours = [this](std::size_t i, std::size_t out[4]) {
        const int ix = static_cast<int>(i % static_cast<std::size_t>(nx));
        const int iy = static_cast<int>(i / static_cast<std::size_t>(nx));
        const int right = std::min(ix + 1, nx - 1), left = std::max(ix - 1, 0);
        const int up = std::min(iy + 1, ny - 1), down = std::max(iy - 1, 0);
        out[0] = static_cast<std::size_t>(iy * nx + right);
        out[1] = static_cast<std::size_t>(iy * nx + left);
        out[2] = static_cast<std::size_t>(up * nx + ix);
        out[3] = static_cast<std::size_t>(down * nx + ix);
    };

    // Slope: land rises by a per cell from the nearest water.
    const int slopePasses = std::max(nx, ny) / 4;
    // Each pass carries the slope one cell further inland, so after n passes a cell d steps from
    // water stands at min(d, n + 1) times a. A 40 by 20 grid makes 10 passes, which caps the land
    // at 11 steps.
    for (int pass = 0; pass < slopePasses; ++pass) {
        for (std::size_t i : dry) {
            std::size_t nb[4];
            neighbours(i, nb);
            double highest = (*latest)[nb[0]];
            for (int k = 1; k < 4; ++k)
                highest = std::max(highest, (*latest)[nb[k]]);
            // Heights are negative depths: the "largest" neighbour is the lowest land.
            (*other)[i] = highest - a;
        }
        swap();
    }

    Random15 random;
    const std::size_t n = dry.size();
    for (int stage = 0; stage < 5; ++stage) {
        if (stage < 3) {
            // Integer division: fewer than 1700 dry cells get no plateau, 5000 get two per stage.
            const std::size_t plateaus = n / 1700;
            for (std::size_t p = 0; p < plateaus; ++p) {
                const int r1 = random.Next();
                const std::size_t cell = dry[static_cast<std::size_t>(
                    static_cast<double>(r1) * static_cast<double>(n - 1) / 32767.0)];
                const int w = static_cast<int>(30.0 * random.Uniform());
                const int h = static_cast<int>(30.0 * random.Uniform());
                const double H = (*latest)[cell];
                const double u4 = random.Uniform();
                // Land below 400 m is reset to between 0 and 100 m; higher land keeps half to all
                // of its height, so -600 with u4 = 0.5 becomes -450.
                const double level = H > -400.0 ? -100.0 * u4 : H * (0.5 + 0.5 * u4);
                const std::size_t ix = cell % static_cast<std::size_t>(nx);
                const std::size_t iy = cell / static_cast<std::size_t>(nx);
                for (int i = 0; i < w; ++i) {
                    for (int j = 0; j < h; ++j) {
                        // Runs on past the row end and wraps around the whole grid.
                        const std::size_t index =
                            ((iy + static_cast<std::size_t>(j)) * static_cast<std::size_t>(nx) +
                             ix + static_cast<std::size_t>(i)) %
                            cells;
                        if (depths[index] == -1.0)
                            (*latest)[index] = level;
                    }
                }
            }
        }
        for (std::size_t i : dry)
            (*latest)[i] -= std::pow(2.0 * random.Uniform(), 7.0);
        // 10, 8, 6, 4 and 2 passes: later noise is smoothed less, so finer roughness survives on
        // top of the broad shapes.
        const int smoothing = 10 - 2 * stage;
        for (int pass = 0; pass < smoothing; ++pass) {
            for (std::size_t i : dry) {
                std::size_t nb[4];
                neighbours(i, nb);
                double mean = (*latest)[i];
                for (int k = 0; k < 4; ++k)
                    mean += (*latest)[nb[k]];
                mean /= 5.0;
                (*other)[i] = mean > 0.0 ? 0.0 : mean;
            }
            swap();
        }
    }
    for (std::size_t i : dry)
        depths[i] = (*latest)[i];
}
