/*
 * Fills a grid of feed weights in one of three patterns: a directional throw, a disc, or two end
 * cells. Each method resets the whole grid to 0, writes unscaled weights and lets Normalise turn
 * them into shares, so only the ratios between cells matter before that last step.
 */
#include "SpreaderModel.h"

#include "ISimObjectCreator.h"
#include "StringUtils.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

namespace {

// A sum of 0 leaves the weights as they are, which avoids a division by zero.
void Normalise(std::vector<double>& weights) {
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    if (sum > 0.0)
        for (double& w : weights)
            w /= sum;
}

} // namespace

const double SpreaderModel::kCoefficients[2][9] = {
    {1.2904, 0.0059, 0.0424, 1.0628, 0.0185, 0.0639, 0.9015, 1.0189, 0.2577},
    {0.7254, 0.1307, 0.0972, 1.6763, 0.1304, 0.1476, 0.7822, 0.5951, 0.7905}};

SpreaderModel::SpreaderModel(ISimObjectLogger* logger_) : logger(logger_) {
    logger->Info("Initializing SpreaderModel\n");
}

void SpreaderModel::Distribute(std::vector<double>& weights, int imax, int jmax, int ci, int cj,
                               double dx, int type, bool tilted, double V, double angleDeg) const {
    logger->Info("Akva group spreder!!! " + IntToString(ci) + " \n");
    // The type is used as a row index unchecked and must be 0 or 1.
    const double* a = kCoefficients[type];
    // Near and far rings of the throw, narrower without tilt.
    double D = a[0] + a[1] * V, C = a[3] + a[4] * V;
    if (!tilted) {
        D *= a[6];
        C *= a[7];
    }
    weights.assign(static_cast<size_t>(imax) * static_cast<size_t>(jmax), 0.0);
    for (int i = 0; i < imax; ++i)
        for (int j = 0; j < jmax; ++j) {
            const double y = (i - ci) * dx, x = (j - cj) * dx, r = std::sqrt(x * x + y * y);
            // The density below divides by r, so the feeder cell keeps its 0.
            if (r == 0.0)
                continue;
            // The angle off the throwing direction. One of -90 becomes 270, and min(270, 90) / 180
            // gives E = 0.5, the same as for +90: the pattern is symmetric about the throw.
            double h = std::atan2(y, x) * 57.29577951308232 - angleDeg;
            while (h < 0.0)
                h += 360.0;
            const double E = std::min(h, 360.0 - h) / 180.0; // 0 ahead, 1 behind
            const double mean = (1.0 - E) * D + E * C;
            const double spread = D * a[2] * (1.0 - E) + C * a[5] * E;
            // A bell curve in a power of the distance, centred on mean. The constant factor in the
            // weight cancels in Normalise.
            const double B = (std::pow(r, a[8]) - mean) / spread;
            weights[static_cast<size_t>(i * jmax + j)] =
                std::exp(-B * B / 2.0) * 2.5066282746310002 / (spread * r);
        }
    Normalise(weights);
}

void SpreaderModel::TankSpread(std::vector<double>& weights, int imax, int jmax, int ci, int cj,
                               double dx) {
    // The radius follows imax alone, and cells exactly at distance R stay 0.
    const double R = imax * 0.5 * dx;
    std::cout << "\nTank pellet spread radius (from half grid length/size): " << R << "\n";
    weights.assign(static_cast<size_t>(imax) * static_cast<size_t>(jmax), 0.0);
    for (int i = 0; i < imax; ++i)
        for (int j = 0; j < jmax; ++j)
            if (std::hypot((i - ci) * dx, (j - cj) * dx) < R)
                weights[static_cast<size_t>(i * jmax + j)] = 1.0;
    Normalise(weights);
}

void SpreaderModel::O2ProxySpread(std::vector<double>& weights, int imax, int jmax, int ci,
                                  double dx) {
    std::cout << "\nTank O2 addition radius: " << imax * 0.5 * dx << "\n";
    weights.assign(static_cast<size_t>(imax) * static_cast<size_t>(jmax), 0.0);
    // A feeder row outside the grid leaves all weights 0.
    if (ci >= 0 && ci < imax)
        for (int j : {0, jmax - 1}) {
            weights[static_cast<size_t>(ci * jmax + j)] = 1.0;
            std::cout << "\nFeed as O2 proxy added to cell (" << ci << "," << j << ")\n";
        }
    Normalise(weights);
}
