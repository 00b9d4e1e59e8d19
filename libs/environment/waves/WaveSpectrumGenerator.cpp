/*
 * Turns a sea state into discrete wave components by cutting the frequency range into randomly
 * shifted bands and giving each one the energy that the spectrum holds there. The constructor
 * draws directions, then band edges, then phases from one engine, and reordering these steps would
 * change the sea that a seed produces. Wave numbers and amplitudes follow from the band centres
 * and widths without further draws.
 */
#include "WaveSpectrumGenerator.h"

#include "PhysicalConstants.h"

#include <cmath>
#include <stdexcept>

namespace {}

// A negative component count becomes zero and leaves all lists empty, with no random number drawn.
// The negated comparison on the limits also rejects NaN.
WaveSpectrumGenerator::WaveSpectrumGenerator(int spectrumType_, const SpectrumInput& input,
                                             int componentCount_, std::uint32_t seed)
    : Hs(input.Hs), T1(input.T1), spreadingPower(input.spreadingPower),
      longCrested(input.longCrested), mainDirection(input.mainDirection),
      lowerLimit(input.lowerLimit), upperLimit(input.upperLimit), spectrumType(spectrumType_),
      componentCount(componentCount_ > 0 ? componentCount_ : 0), engine(seed) {
    if (!(upperLimit > lowerLimit))
        throw std::invalid_argument("the upper frequency limit must be greater than the lower");
    const size_t n = static_cast<size_t>(componentCount);
    amplitudes.assign(n, 0.0);
    phases.assign(n, 0.0);
    frequencies.assign(n, 0.0);
    bandWidths.assign(n, 0.0);
    waveNumbers.assign(n, 0.0);
    directions.assign(n, 0.0);
    if (n == 0)
        return;

    GenerateDirections();
    GenerateBands();
    for (size_t j = 0; j < n; ++j)
        waveNumbers[j] = frequencies[j] * frequencies[j] / kGravity;
    for (size_t j = 0; j < n; ++j) {
        phases[j] = Uniform() * 2.0 * kPi;
        // A sine of amplitude a has variance a^2 / 2, which is set equal to the band's share S dw:
        // S = 2 and dw = 0.04 give a = 0.4.
        amplitudes[j] = std::sqrt(2.0 * Density(frequencies[j]) * bandWidths[j]);
    }
}

double WaveSpectrumGenerator::Uniform() {
    // The two outputs as one 64-bit fraction, first output low; exactly 1.0 is possible when
    // both are at their maximum and is kept.
    const double x1 = static_cast<double>(engine());
    // Separate statements fix which draw comes first; within one expression the order of the two
    // calls would be unspecified. Outputs 0 and 2^31 give 0.5.
    const double x2 = static_cast<double>(engine());
    const double u = (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
    return u * (1.0 - 0.0) + 0.0;
}

// The long-crested case draws nothing, so the same seed then yields other band edges and phases
// than a spread sea. Otherwise the number of draws varies with the rejections.
void WaveSpectrumGenerator::GenerateDirections() {
    if (longCrested) {
        for (double& d : directions)
            d = mainDirection;
        return;
    }
    // Rejection sampling of cos^p(theta - theta0) on the half plane around theta0.
    const double lo = mainDirection - kPi / 2.0;
    const double hi = mainDirection + kPi / 2.0;
    for (double& d : directions) {
        for (;;) {
            const double u = Uniform();
            const double theta = Uniform() * (hi - lo) + lo;
            // An angle is kept with probability cos^p: for p = 2, one 60 degrees off the main
            // direction passes a quarter of the time.
            if (u <= std::pow(std::cos(theta - mainDirection), spreadingPower)) {
                d = theta;
                break;
            }
        }
    }
}

void WaveSpectrumGenerator::GenerateBands() {
    const double omegaLo = lowerLimit * 2.0 * kPi / T1;
    const double omegaHi = upperLimit * 2.0 * kPi / T1;
    const int n = componentCount;
    const double delta = (omegaHi - omegaLo) / n;
    // Each inner edge jitters within +-0.499 delta of the regular edge; the outer edges stay.
    std::vector<double> edges(static_cast<size_t>(n) + 1);
    edges[0] = omegaLo;
    edges[static_cast<size_t>(n)] = omegaHi;
    for (int i = 1; i < n; ++i)
        edges[static_cast<size_t>(i)] = ((Uniform() * 0.998 + 0.001) + (i - 0.5)) * delta + omegaLo;
    for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
        bandWidths[j] = edges[j + 1] - edges[j];
        frequencies[j] = (edges[j] + edges[j + 1]) * 0.5;
    }
}

// omega must be positive, as both forms divide by powers of it. Any type other than kJonswap
// selects the second form.
double WaveSpectrumGenerator::Density(double omega) const {
    if (spectrumType == kJonswap) {
        // ITTC JONSWAP with peak enhancement 3.3; 5.24 / T1 is the peak frequency.
        const double sigma = omega <= 5.24 / T1 ? 0.07 : 0.09;
        // At the peak 0.191 times 5.24 is about 1, so d is near 0, Y near 1 and the full factor
        // 3.3 applies; far from it Y tends to 0 and the factor to 1.
        const double d = 0.191 * omega * T1 - 1.0;
        const double Y = std::exp(-0.5 * (d * d) / (sigma * sigma));
        const double p4 = std::pow(T1 * omega, 4.0);
        return std::exp(-944.0 / p4) * 155.0 * Hs * Hs / (p4 * omega) * std::pow(3.3, Y);
    }
    // ISSC (two-parameter Pierson-Moskowitz) in the mean period.
    const double x = T1 * omega / (2.0 * kPi);
    // x is the frequency relative to 2 pi / T1. The exponential suppresses the low end, where x^-5
    // alone would grow without bound.
    return std::exp(-0.44 * std::pow(x, -4.0)) * (0.11 * Hs * Hs * T1 / (2.0 * kPi)) *
           std::pow(x, -5.0);
}
