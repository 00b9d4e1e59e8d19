#pragma once

#include <vector>

class ISimObjectLogger;

// How a feeder spreads its feed over the cells of the feeding layer: weights w(i, j) that
// sum to 1 (all 0 when a model yields nothing), row j fastest: w[i * jmax + j].
class SpreaderModel {
public:
    // Coefficients of the two spreader types [a0 ... a8].
    static const double kCoefficients[2][9];

    explicit SpreaderModel(ISimObjectLogger* logger);

    // A rotating spreader of the given type: feed thrown around the feeder cell, the most in
    // the throwing direction (degrees, from the j axis towards the i axis); none in the
    // feeder cell itself.
    void Distribute(std::vector<double>& weights, int imax, int jmax, int feederI, int feederJ,
                    double dx, int type, bool tilted, double airSpeed, double angleDeg) const;
    // A uniform disc of half the grid's length around the feeder.
    static void TankSpread(std::vector<double>& weights, int imax, int jmax, int feederI,
                           int feederJ, double dx);
    // The two end cells of the feeder's row.
    static void O2ProxySpread(std::vector<double>& weights, int imax, int jmax, int feederI,
                              double dx);

private:
    ISimObjectLogger* logger; // borrowed
};
