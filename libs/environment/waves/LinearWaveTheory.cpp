/*
 * Prepares the component lists that the wave theories sum over and supplies defaults for the
 * cut-off and the combined query. The constructor derives wave numbers and direction cosines in
 * input order, then copies everything through one sorted index list, so that index i means the
 * same component in each sorted list.
 */
#include "LinearWaveTheory.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// The other three lists must be at least as long as the amplitudes, as they are indexed without a
// check.
LinearWaveTheory::LinearWaveTheory(const std::vector<double>& amplitudes_,
                                   const std::vector<double>& phases_,
                                   const std::vector<double>& frequencies_,
                                   const std::vector<double>& directions_)
    : directions(directions_), logCutoff(std::log(1e-6)),
      componentCount(static_cast<int>(amplitudes_.size())) {
    const size_t n = amplitudes_.size();
    std::vector<double> k(n), c(n), s(n);
    for (size_t i = 0; i < n; ++i) {
        c[i] = std::cos(directions_[i]);
        s[i] = std::sin(directions_[i]);
        k[i] = frequencies_[i] * frequencies_[i] / gravity;
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorting indices instead of values keeps the lists aligned: frequencies 1.2 and 0.6 give k of
    // 1.44 / g and 0.36 / g, hence the order 1, 0.
    std::stable_sort(order.begin(), order.end(), [&k](size_t a, size_t b) { return k[a] < k[b]; });
    amplitudes.resize(n);
    phases.resize(n);
    frequencies.resize(n);
    waveNumbers.resize(n);
    cosines.resize(n);
    sines.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t o = order[i];
        amplitudes[i] = amplitudes_[o];
        phases[i] = phases_[o];
        frequencies[i] = frequencies_[o];
        waveNumbers[i] = k[o];
        cosines[i] = c[o];
        sines[i] = s[o];
    }
}

// The logarithm compares directly with -k z, without an exponential: 1e-6 becomes about -13.8,
// reached at 138 m for k = 0.1. The fraction must be positive.
void LinearWaveTheory::SetHarmonicCutoff(double fraction) {
    logCutoff = std::log(fraction);
}

// velocity must not be the same object as pos, which is read again for the elevation.
double LinearWaveTheory::ElevationAndVelocity(double t, const Vec3& pos, Vec3& velocity) const {
    ParticleVelocity(t, {pos.x, pos.y, std::max(pos.z, 0.0)}, velocity);
    return WaveElevation(t, pos);
}
