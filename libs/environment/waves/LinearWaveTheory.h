#pragma once

#include "CEnvironment.h"
#include "PhysicalConstants.h"

#include <vector>

// The wave kinematics that a deep-sea wave environment owns: N components (amplitude a [m],
// phase eps [rad], angular frequency w [rad/s], direction theta [rad, from x towards y] and
// deep-water wave number k = w^2 / g [rad/m]) and the answers at (t, pos) of the wave field
// alone. z points down, still water is z = 0, water lies at z > 0; the phase of a component
// is w t - k (x cos theta + y sin theta) - eps and the surface lies at z = -sum a sin(phase),
// negative under a crest.
//
// The components are kept sorted by ascending wave number (stable: equal wave numbers keep
// their input order), so that a sum over them may stop once the depth decay exp(-k z) of
// the rest is negligible. The directions list alone stays in input order.
//
// Implementations are immutable after construction apart from SetHarmonicCutoff, and may be
// queried from several threads at once.
class LinearWaveTheory {
public:
    LinearWaveTheory(const std::vector<double>& amplitudes_, const std::vector<double>& phases_,
                     const std::vector<double>& frequencies_,
                     const std::vector<double>& directions_);
    virtual ~LinearWaveTheory() = default;
    LinearWaveTheory(const LinearWaveTheory&) = delete;
    LinearWaveTheory& operator=(const LinearWaveTheory&) = delete;

    // z of the free surface above (pos.x, pos.y) [m].
    virtual double WaveElevation(double t, const Vec3& pos) const = 0;
    // Unit normal of the surface above (pos.x, pos.y), out of the water.
    virtual void SurfaceNormal(double t, const Vec3& pos, Vec3& out) const = 0;
    // [m/s]
    virtual void ParticleVelocity(double t, const Vec3& pos, Vec3& out) const = 0;
    // [m/s^2]
    virtual void ParticleAcceleration(double t, const Vec3& pos, Vec3& out) const = 0;
    // Wave part of the pressure [Pa].
    virtual double DynamicPressure(double t, const Vec3& pos) const = 0;
    // Hydrostatic plus wave pressure [Pa].
    virtual double TotalPressure(double t, const Vec3& pos) const = 0;
    // All of the above in one call; pressure is the total pressure.
    virtual void Kinematics(double t, const Vec3& pos, double& elevation, Vec3& normal,
                            Vec3& velocity, Vec3& acceleration, double& pressure) const = 0;
    // The elevation above (pos.x, pos.y), as WaveElevation gives it, and the particle
    // velocity at (pos.x, pos.y, max(pos.z, 0)), as ParticleVelocity gives it: the answers an
    // environment needs for a point near the surface. Theories may share the work of the two.
    virtual double ElevationAndVelocity(double t, const Vec3& pos, Vec3& velocity) const;

    // Sums that use the depth decay stop once exp(-k z) < fraction for a component; the
    // default fraction is 1e-6.
    virtual void SetHarmonicCutoff(double fraction);

    int GetComponentCount() const { return componentCount; }
    // Sorted by ascending wave number.
    const std::vector<double>& GetAmplitudes() const { return amplitudes; }
    const std::vector<double>& GetPhases() const { return phases; }
    const std::vector<double>& GetFrequencies() const { return frequencies; }
    const std::vector<double>& GetWaveNumbers() const { return waveNumbers; }
    // In input order.
    const std::vector<double>& GetDirections() const { return directions; }
    const std::vector<double>& GetDirectionCosines() const { return cosines; }
    const std::vector<double>& GetDirectionSines() const { return sines; }
    double GetLogCutoff() const { return logCutoff; }

protected:
    std::vector<double> amplitudes;    // [m]
    std::vector<double> phases;        // [rad]
    std::vector<double> frequencies;   // [rad/s]
    std::vector<double> waveNumbers;   // [rad/m], ascending
    std::vector<double> directions;    // [rad], input order
    double logCutoff;                  // ln of the cut-off fraction
    std::vector<double> cosines;       // cos theta, sorted order
    std::vector<double> sines;         // sin theta, sorted order
    double gravity = kGravity;         // [m/s^2]
    double density = kSeaWaterDensity; // [kg/m^3]
    int componentCount;
};
